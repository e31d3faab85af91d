#include "editor/EditorTestAccess.h"
#include "processor/ParameterIds.h"
#include "tips/TempHome.h"

#include <cmath>
#include <sstream>
#include <string>

namespace
{
    using EditorPaintCache = tipstest::TempHome;

    using Access = EditorTestAccess;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Three seconds of a loud tone through the processor, drained into the open editor. */
    void feedHistory (OstralTavikProcessor& processor, OstralTavikEditor& editor)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int sample = 0;

        for (int block = 0; block < 3 * static_cast<int> (sampleRate) / blockSize; ++block)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                // Swells between quiet and loud, so bars and level area both vary.
                const auto swell = 0.5 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * sample / sampleRate);
                const auto v = static_cast<float> (swell * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * sample / sampleRate));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }

            processor.processBlock (buffer, midi);
            Access::tick (editor);
        }
    }

    /** The bypass dot breathes with the clock while active; bypassed, every paint is the same. */
    void holdStill (OstralTavikProcessor& processor, OstralTavikEditor& editor)
    {
        processor.apvts.getParameter (ParameterIds::bypass)->setValueNotifyingHost (1.0f);
        Access::tick (editor);
        ASSERT_TRUE (Access::bypassToggle (editor).getToggleState());
    }

    /** The whole tree painted at `scale` onto `background`, optionally clipped to `clip` (logical pixels). */
    juce::Image render (OstralTavikEditor& editor, float scale, juce::Colour background, const juce::RectangleList<int>* clip = nullptr)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (editor.getWidth()) * scale),
                           juce::roundToInt (static_cast<float> (editor.getHeight()) * scale), true, juce::SoftwareImageType());
        image.clear (image.getBounds(), background);

        juce::Graphics g (image);

        // In physical pixels before scaling, as a window clips to its dirty region.
        if (clip != nullptr)
        {
            juce::RectangleList<int> physical;

            for (const auto& r : *clip)
                physical.add ((r.toFloat() * scale).getSmallestIntegerContainer());

            g.reduceClipRegion (physical);
        }

        g.addTransform (juce::AffineTransform::scale (scale));

        editor.paintEntireComponent (g, false);
        return image;
    }

    /** Empty when both images are the same pixel for pixel, else how many pixels differ and the first. */
    std::string differences (const juce::Image& expected, const juce::Image& actual)
    {
        if (expected.getBounds() != actual.getBounds())
            return "sizes differ";

        const juce::Image::BitmapData a (expected, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (actual, juce::Image::BitmapData::readOnly);
        int count = 0;
        std::ostringstream first;

        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.getPixelColour (x, y) != b.getPixelColour (x, y) && count++ == 0)
                    first << " first at (" << x << ", " << y << "): " << a.getPixelColour (x, y).toString()
                          << " vs " << b.getPixelColour (x, y).toString();

        return count == 0 ? std::string() : std::to_string (count) + " pixels differ," + first.str();
    }

    /** `image` where a physical pixel lies in `region` (logical pixels at `scale`), `outside` elsewhere. */
    juce::Image masked (const juce::Image& image, const juce::RectangleList<int>& region, float scale, juce::Colour outside)
    {
        auto result = image.createCopy();

        for (int y = 0; y < result.getHeight(); ++y)
            for (int x = 0; x < result.getWidth(); ++x)
                if (! region.containsPoint (juce::Point<float> ((static_cast<float> (x) + 0.5f) / scale,
                                                                (static_cast<float> (y) + 0.5f) / scale).toInt()))
                    result.setPixelAt (x, y, outside);

        return result;
    }

    struct Case
    {
        float scale;
        juce::Colour background;
    };

    const Case cases[] {
        { 1.0f, juce::Colours::transparentBlack },
        { 2.0f, juce::Colours::transparentBlack },
        { 1.0f, juce::Colours::black },
        { 2.0f, juce::Colours::black },
        { 1.5f, juce::Colours::black },
        { 1.1f, juce::Colours::transparentBlack },
    };
}

TEST_F (EditorPaintCache, PaintsTheSamePixelsAsDrawingDirectly)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    feedHistory (processor, editor);
    holdStill (processor, editor);
    ASSERT_EQ (Access::historyView (editor).getFilled(), TavikView::HistoryLength);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.scale) + "x on " + c.background.toString().toStdString());

        Access::setFaceplateCacheEnabled (editor, false);
        const auto direct = render (editor, c.scale, c.background);

        Access::setFaceplateCacheEnabled (editor, true);
        EXPECT_EQ (differences (direct, render (editor, c.scale, c.background)), "") << "fresh cache";
        EXPECT_EQ (differences (direct, render (editor, c.scale, c.background)), "") << "cache reused";

        editor.setSize (1300, 700);
        editor.setSize (1160, 620);
        EXPECT_EQ (differences (direct, render (editor, c.scale, c.background)), "") << "after a resize and back";
    }
}

TEST_F (EditorPaintCache, MatchesDrawingDirectlyAfterResizing)
{
    // The faceplate is left out under the history display, which moves and grows with the window.
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    feedHistory (processor, editor);
    holdStill (processor, editor);

    for (const auto& size : { juce::Point<int> (980, 560), juce::Point<int> (1333, 777) })
    {
        editor.setSize (size.x, size.y);

        for (const auto scale : { 1.0f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (std::to_string (size.x) + " x " + std::to_string (size.y) + " at " + std::to_string (scale) + "x");

            Access::setFaceplateCacheEnabled (editor, false);
            const auto direct = render (editor, scale, juce::Colours::transparentBlack);

            Access::setFaceplateCacheEnabled (editor, true);
            EXPECT_EQ (differences (direct, render (editor, scale, juce::Colours::transparentBlack)), "");
        }
    }
}

TEST_F (EditorPaintCache, FaceplateIsOpaqueWhereItIsCopiedWithoutAlpha)
{
    // Those parts are copied from a copy without alpha: a pixel there that was not opaque
    // would come out darker than drawing directly. Copies clip to whole physical pixels
    // around each part; 1333 x 777 at 1.5x ends between pixels on the right and bottom.
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    holdStill (processor, editor);

    for (const auto& size : { juce::Point<int> (1160, 620), juce::Point<int> (980, 560), juce::Point<int> (1700, 1000),
                              juce::Point<int> (1333, 777) })
    {
        editor.setSize (size.x, size.y);

        for (const auto scale : { 1.0f, 1.1f, 1.5f, 2.0f })
        {
            const auto cache = Access::renderFaceplate (editor, scale);
            const juce::Image::BitmapData pixels (cache, juce::Image::BitmapData::readOnly);
            const auto opaque = Access::faceplateOpaqueArea (editor, scale);
            ASSERT_FALSE (opaque.isEmpty());
            auto translucent = 0;

            for (const auto& part : opaque)
            {
                const auto inside = (part.toFloat() * scale).getSmallestIntegerContainer();
                ASSERT_TRUE (cache.getBounds().contains (inside));

                for (int y = inside.getY(); y < inside.getBottom(); ++y)
                    for (int x = inside.getX(); x < inside.getRight(); ++x)
                        if (pixels.getPixelColour (x, y).getAlpha() != 255)
                            ++translucent;
            }

            EXPECT_EQ (translucent, 0) << size.x << " x " << size.y << " at " << scale << "x";
        }
    }
}

TEST_F (EditorPaintCache, ComponentSnapshotsMatchDrawingDirectly)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    feedHistory (processor, editor);
    holdStill (processor, editor);

    for (const auto scale : { 1.0f, 2.0f })
    {
        Access::setFaceplateCacheEnabled (editor, false);
        const auto direct = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);

        Access::setFaceplateCacheEnabled (editor, true);
        EXPECT_EQ (differences (direct, editor.createComponentSnapshot (editor.getLocalBounds(), true, scale)), "") << scale << "x";
        EXPECT_EQ (differences (direct, editor.createComponentSnapshot (editor.getLocalBounds(), true, scale)), "") << scale << "x again";
    }
}

TEST_F (EditorPaintCache, TimerTickRepaintsMatchDrawingDirectly)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    feedHistory (processor, editor);
    holdStill (processor, editor);

    // What the ticks repaint while the history moves on.
    juce::RectangleList<int> dirty;
    {
        const auto collecting = Access::collectRepaints (editor, dirty);
        feedHistory (processor, editor);
        holdStill (processor, editor);
    }

    ASSERT_FALSE (dirty.isEmpty());
    ASSERT_FALSE (dirty.containsRectangle (Access::historyView (editor).getBounds())) << "the display's frame and labels stay put";

    for (const auto scale : { 1.0f, 2.0f })
    {
        // Drawn directly under a clip, the faint well floor comes out a shade different at a
        // few pixels than drawn whole; the cache always draws whole, so compare with that.
        Access::setFaceplateCacheEnabled (editor, false);
        const auto expected = masked (render (editor, scale, juce::Colours::black), dirty, scale, juce::Colours::black);

        // The cache is built under a clip here, and must still hold the whole faceplate.
        Access::setFaceplateCacheEnabled (editor, true);
        editor.setSize (1160, 621);
        editor.setSize (1160, 620);
        EXPECT_EQ (differences (expected, render (editor, scale, juce::Colours::black, &dirty)), "") << scale << "x";
        EXPECT_EQ (differences (expected, render (editor, scale, juce::Colours::black, &dirty)), "") << scale << "x again";
    }
}

TEST_F (EditorPaintCache, KeepsLessThanOneCopyWithoutAlphaOfTheWholeFaceplate)
{
    // A large window on a 2x display, where a second copy of the faceplate costs the most.
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    editor.setSize (1700, 1000);
    render (editor, 2.0f, juce::Colours::black);

    const auto wholeWithoutAlpha = size_t { 3 } * 3400 * 2000;
    EXPECT_EQ (Access::faceplateCacheBounds (editor), juce::Rectangle<int> (0, 0, 3400, 2000));
    EXPECT_GT (Access::faceplateCacheBytes (editor), wholeWithoutAlpha / 2);
    EXPECT_LT (Access::faceplateCacheBytes (editor), wholeWithoutAlpha * 2 / 3) << "nothing kept under the history display";
}

TEST_F (EditorPaintCache, DrawsOncePerSizeScaleAndAccentSet)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    holdStill (processor, editor);

    render (editor, 1.0f, juce::Colours::black);
    const auto* pixels = Access::faceplateCachePixels (editor);
    ASSERT_NE (pixels, nullptr);
    EXPECT_EQ (Access::faceplateCacheBounds (editor), juce::Rectangle<int> (0, 0, 1160, 620));

    render (editor, 1.0f, juce::Colours::black);
    EXPECT_EQ (Access::faceplateCachePixels (editor), pixels) << "reused while nothing changed";

    render (editor, 2.0f, juce::Colours::black);
    EXPECT_EQ (Access::faceplateCacheBounds (editor), juce::Rectangle<int> (0, 0, 2320, 1240));

    editor.setSize (1200, 640);
    EXPECT_EQ (Access::faceplateCachePixels (editor), nullptr) << "dropped on resize";

    // Another editor's look-and-feel rewrites the shared accents: the title and the active wells follow.
    const auto before = render (editor, 1.0f, juce::Colours::black);
    {
        OstraLookAndFeel other { AccentSet { juce::Colour (0xff80ff80u), juce::Colour (0xff20a040u), juce::Colour (0xff50d070u) } };
        const auto recoloured = render (editor, 1.0f, juce::Colours::black);
        EXPECT_NE (differences (before, recoloured), "");

        Access::setFaceplateCacheEnabled (editor, false);
        EXPECT_EQ (differences (render (editor, 1.0f, juce::Colours::black), recoloured), "");
        Access::setFaceplateCacheEnabled (editor, true);
    }

    // Put this editor's accents back for the tests that follow.
    OstraLookAndFeel restore { AccentSet { juce::Colour (0xffffe16au), juce::Colour (0xffd9a81fu), juce::Colour (0xffebc44fu) } };
}

TEST_F (EditorPaintCache, DrawsTheArtworkDecodedOnceWhenTheWindowOpened)
{
    // The faceplate is drawn again on every resize step; it must draw the images the editor
    // holds rather than decode them again. Blanking one shows where it is drawn from.
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    holdStill (processor, editor);

    const struct
    {
        const char* name;
        juce::Image& (*image) (OstralTavikEditor&);
        juce::Rectangle<int> slot;   ///< where the title draws it at 1160 x 620
    } cases[] = {
        { "logo", &Access::logoImage, { 32, 26, 38, 38 } },
        { "wordmark", &Access::wordmarkImage, { 78, 33, 200, 24 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& image = c.image (editor);
        ASSERT_TRUE (image.isValid());

        const auto before = render (editor, 1.0f, juce::Colours::black);
        image.clear (image.getBounds());
        editor.setSize (1161, 620);
        editor.setSize (1160, 620);
        const auto after = render (editor, 1.0f, juce::Colours::black);

        auto inside = 0, outside = 0;

        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    ++(c.slot.contains (x, y) ? inside : outside);

        EXPECT_GT (inside, 40) << "the blanked image no longer shows";
        EXPECT_EQ (outside, 0);
    }
}
