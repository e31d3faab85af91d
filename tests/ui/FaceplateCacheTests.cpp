#include "ui/UiTestSupport.h"

#include "ui/FaceplateCache.h"
#include "ui/PanelDrawing.h"

#include <cmath>
#include <functional>
#include <string>

namespace
{
    using FaceplateCacheTest = uitest::AccentGuard;

    // Black, as a host's window behind the editor: the corners blend with it, and over a colour
    // blending twice (into the image, then onto the window) rounds differently from blending once.
    const auto ground = juce::Colours::black;

    /** A small faceplate: the panel face with its 14-pixel corners, a well in the accent and a
        line of text, drawn by the routines the editor uses. Counts its calls. */
    struct Faceplate
    {
        int calls = 0;

        void draw (juce::Graphics& g, juce::Rectangle<int> bounds)
        {
            ++calls;
            drawPanel (g, bounds.toFloat(), 14.0f);
            drawWell (g, bounds.reduced (20).toFloat(), true, 8.0f);
            g.setColour (Palette::accentBright);
            g.setFont (juce::Font (juce::FontOptions (15.0f)));
            g.drawText ("TAVIK", bounds.reduced (24), juce::Justification::topLeft, true);
        }
    };

    juce::Image canvas (juce::Rectangle<int> bounds, float scale)
    {
        juce::Image image (juce::Image::ARGB, static_cast<int> (std::ceil (static_cast<float> (bounds.getWidth()) * scale)),
                           static_cast<int> (std::ceil (static_cast<float> (bounds.getHeight()) * scale)), true, juce::SoftwareImageType());
        image.clear (image.getBounds(), ground);
        return image;
    }

    template <typename Draw>
    juce::Image paintAt (juce::Rectangle<int> bounds, float scale, Draw&& draw)
    {
        auto image = canvas (bounds, scale);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g);
        return image;
    }

    /** Where a physical pixel's centre lies, in logical pixels. */
    juce::Point<float> centreOf (int x, int y, float scale)
    {
        return { (static_cast<float> (x) + 0.5f) / scale, (static_cast<float> (y) + 0.5f) / scale };
    }
}

TEST_F (FaceplateCacheTest, PaintsWhatTheCallbackDrawsPixelForPixelAndLeavesTheCoveredAreaAlone)
{
    const struct
    {
        juce::Rectangle<int> bounds;
        float scale;
    } cases[] = {
        { { 0, 0, 240, 160 }, 1.0f },
        { { 0, 0, 240, 160 }, 2.0f },
        { { 0, 0, 241, 163 }, 1.5f },   // ends between physical pixels on the right and bottom
        { { 0, 0, 240, 160 }, 1.1f },   // band tops off the pixel grid: copied in one piece
        { { 0, 0, 40, 30 }, 1.0f },     // corners larger than half the size
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString().toStdString() + " at " + std::to_string (c.scale) + "x");
        Faceplate plate;
        FaceplateCache cache ([&] (juce::Graphics& g) { plate.draw (g, c.bounds); }, 16);
        const juce::RectangleList<int> covered (c.bounds.reduced (c.bounds.getWidth() / 4, c.bounds.getHeight() / 4));

        const auto direct = paintAt (c.bounds, c.scale, [&] (juce::Graphics& g) { plate.draw (g, c.bounds); });

        for (const auto* pass : { "fresh", "reused" })
        {
            const auto cached = paintAt (c.bounds, c.scale, [&] (juce::Graphics& g) { cache.paint (g, c.bounds, covered); });
            auto differ = 0, paintedUnder = 0;
            std::string first;

            for (int y = 0; y < cached.getHeight(); ++y)
                for (int x = 0; x < cached.getWidth(); ++x)
                {
                    const auto at = centreOf (x, y, c.scale);

                    if (! covered.getBounds().toFloat().expanded (1.0f).contains (at))
                    {
                        if (direct.getPixelAt (x, y) != cached.getPixelAt (x, y) && differ++ == 0)
                            first = std::to_string (x) + ", " + std::to_string (y) + ": " + direct.getPixelAt (x, y).toString().toStdString()
                                  + " drawn directly, " + cached.getPixelAt (x, y).toString().toStdString() + " copied";
                    }
                    else if (covered.getBounds().toFloat().reduced (1.0f).contains (at))
                        paintedUnder += cached.getPixelAt (x, y) != ground ? 1 : 0;
                }

            EXPECT_EQ (differ, 0) << pass << ", first at " << first;
            EXPECT_EQ (paintedUnder, 0) << pass;
        }

        EXPECT_EQ (plate.calls, 2) << "once directly, once into the cache";
    }
}

TEST_F (FaceplateCacheTest, DrawsAgainOnlyWhenSizeScaleCoveredAreaOrAccentsChange)
{
    Faceplate plate;
    auto bounds = juce::Rectangle<int> (0, 0, 200, 120);
    FaceplateCache cache ([&] (juce::Graphics& g) { plate.draw (g, bounds); }, 16);
    juce::RectangleList<int> covered (juce::Rectangle<int> (40, 30, 100, 50));
    auto scale = 1.0f;

    const auto paint = [&] { paintAt (bounds, scale, [&] (juce::Graphics& g) { cache.paint (g, bounds, covered); }); };

    const struct
    {
        const char* step;
        std::function<void()> change;
        int drawn;   ///< the callback's calls once the step has been painted twice
    } steps[] = {
        { "first paint", [] {}, 1 },
        { "nothing changed", [] {}, 1 },
        { "2x display", [&] { scale = 2.0f; }, 2 },
        { "larger", [&] { bounds = bounds.withSize (260, 150); }, 3 },
        { "covered area moved", [&] { covered = juce::RectangleList<int> (juce::Rectangle<int> (50, 30, 100, 50)); }, 4 },
        { "another component's accents", [] { Palette::accent = juce::Colour (0xff20a040u); }, 5 },
        { "cleared", [&] { cache.clear(); }, 6 },
        { "disabled: drawn on every paint", [&] { cache.setEnabled (false); }, 8 },
        { "enabled again", [&] { cache.setEnabled (true); }, 8 },
    };

    for (const auto& s : steps)
    {
        s.change();
        paint();
        paint();
        EXPECT_EQ (plate.calls, s.drawn) << s.step;
    }

    EXPECT_EQ (cache.getCachedArea(), juce::Rectangle<int> (0, 0, 520, 300));
    EXPECT_NE (cache.getCachedPixels(), nullptr);
}

TEST_F (FaceplateCacheTest, KeepsNothingUnderTheCoveredAreaAndMostOfItWithoutAlpha)
{
    Faceplate plate;
    const auto bounds = juce::Rectangle<int> (0, 0, 400, 300);
    FaceplateCache cache ([&] (juce::Graphics& g) { plate.draw (g, bounds); }, 16);

    paintAt (bounds, 2.0f, [&] (juce::Graphics& g) { cache.paint (g, bounds, {}); });
    const auto whole = cache.getCachedBytes();

    // 3 bytes a pixel, rows padded to 4 bytes, and the four corners with alpha.
    EXPECT_GE (whole, size_t { 3 } * 800 * 600);
    EXPECT_LT (whole, size_t { 3 } * 800 * 600 + size_t { 4 } * 4 * 32 * 32 + 4 * 600);

    const juce::RectangleList<int> covered (bounds.withSizeKeepingCentre (200, 150));
    paintAt (bounds, 2.0f, [&] (juce::Graphics& g) { cache.paint (g, bounds, covered); });
    EXPECT_LT (cache.getCachedBytes(), whole - size_t { 3 } * 400 * 300 + 4 * 600);
}
