#include "ui/UiTestSupport.h"

#include "ui/CachedDropShadow.h"

#include <sstream>
#include <string>

namespace
{
    const juce::DropShadow knobShadow { juce::Colours::black.withAlpha (0.6f), 8, { 0, 3 } };

    /** A knob body as the look-and-feel builds it: an ellipse off the pixel grid. */
    juce::Path ellipse (float x, float y, float side)
    {
        juce::Path p;
        p.addEllipse (x, y, side, side);
        return p;
    }

    /** A grey canvas at `scale`, origin moved by whole logical pixels as a child component's would be. */
    juce::Image canvas (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (120.0f * scale), juce::roundToInt (100.0f * scale), true,
                           juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colour (0xff404858u));
        return image;
    }

    template <typename Draw>
    juce::Image paint (float scale, Draw&& draw)
    {
        auto image = canvas (scale);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setOrigin ({ 17, 9 });
        draw (g);
        return image;
    }

    juce::Image direct (const juce::Path& path, float scale)
    {
        return paint (scale, [&] (juce::Graphics& g) { knobShadow.drawForPath (g, path); });
    }

    juce::Image cached (CachedDropShadow& shadow, const juce::Path& path, float scale)
    {
        return paint (scale, [&] (juce::Graphics& g) { shadow.drawForPath (g, path); });
    }

    /** Number of pixels that differ at all. */
    int countDifferent (const juce::Image& a, const juce::Image& b)
    {
        auto count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++count;

        return count;
    }
}

TEST (UiCachedDropShadow, MatchesDrawingDirectlyPixelForPixelAtOneAndTwoTimes)
{
    const auto path = ellipse (20.72f, 17.28f, 47.52f);

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (std::to_string (scale) + "x");
        CachedDropShadow shadow { knobShadow };
        const auto expected = direct (path, scale);

        EXPECT_EQ (countDifferent (expected, cached (shadow, path, scale)), 0) << "fresh";
        EXPECT_EQ (countDifferent (expected, cached (shadow, path, scale)), 0) << "reused";
    }
}

TEST (UiCachedDropShadow, RedrawsWhenThePathOrTheScaleChanges)
{
    CachedDropShadow shadow { knobShadow };
    const auto small = ellipse (20.72f, 17.28f, 47.52f);
    const auto large = ellipse (10.5f, 12.25f, 60.0f);
    const auto nudged = ellipse (21.22f, 17.28f, 47.52f);

    // Each step starts from what the previous one left cached.
    const struct
    {
        const juce::Path& path;
        float scale;
        const char* what;
    } steps[] = {
        { small, 1.0f, "first" },
        { small, 2.0f, "scale up" },
        { large, 2.0f, "larger path" },
        { nudged, 2.0f, "half a pixel across" },
        { nudged, 1.0f, "scale down" },
        { small, 1.0f, "back to the first" },
    };

    for (const auto& step : steps)
        EXPECT_EQ (countDifferent (direct (step.path, step.scale), cached (shadow, step.path, step.scale)), 0) << step.what;
}

TEST (UiCachedDropShadow, AtOtherScalesDiffersOnlyInvisibly)
{
    // Where the scale is not a power of two the renderer's resampling rounds differently at
    // different positions, and at 1.5x a child at an odd position starts half a physical pixel
    // off the grid, where the copy is resampled: the soft shadow may move by a shade, never more.
    const auto path = ellipse (20.72f, 17.28f, 47.52f);

    for (const auto scale : { 1.25f, 1.5f, 3.0f })
    {
        CachedDropShadow shadow { knobShadow };
        EXPECT_LE (uitest::worstDifference (direct (path, scale), cached (shadow, path, scale)), 2) << scale << "x";
    }
}

TEST (UiCachedDropShadow, DrawsNothingOutsideTheClip)
{
    const auto path = ellipse (20.72f, 17.28f, 47.52f);
    CachedDropShadow shadow { knobShadow };
    cached (shadow, path, 2.0f);

    const auto clipped = paint (2.0f, [&] (juce::Graphics& g)
    {
        g.reduceClipRegion (0, 0, 10, 10);
        shadow.drawForPath (g, path);
    });

    EXPECT_EQ (countDifferent (canvas (2.0f), clipped), 0);
}

TEST (UiCachedDropShadow, LeavesTheShadowColourAsTheFill)
{
    CachedDropShadow shadow { knobShadow };
    const auto path = ellipse (20.72f, 17.28f, 47.52f);

    const auto image = paint (1.0f, [&] (juce::Graphics& g)
    {
        shadow.drawForPath (g, path);
        g.fillRect (0, 0, 4, 4);
    });

    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (18, 10), juce::Colour (0xff404858u).overlaidWith (knobShadow.colour), 1));
}
