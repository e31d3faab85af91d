#include "editor/RepaintRecorder.h"
#include "editor/TavikView.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace
{
    // The view at the editor's default size, and the geometry that follows from it.
    constexpr int viewW = 449;
    constexpr int viewH = 498;
    constexpr int plotX = 46;
    constexpr int plotRight = 441;

    void pushConstant (TavikView& view, int n, float levelDb, float reductionDb)
    {
        const std::vector<float> levels (static_cast<size_t> (n), levelDb);
        const std::vector<float> reductions (static_cast<size_t> (n), reductionDb);
        view.pushHistory (levels.data(), reductions.data(), n);
    }

    /** The view at the default size, painted at `scale` onto a transparent image. */
    juce::Image render (TavikView& view, float scale = 1.0f)
    {
        view.setBounds (0, 0, viewW, viewH);
        juce::Image image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (viewW) * scale),
                           juce::roundToInt (static_cast<float> (viewH) * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        return image;
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        const auto d = [] (juce::uint8 x, juce::uint8 y) { return std::abs (static_cast<int> (x) - static_cast<int> (y)); };
        return d (a.getRed(), b.getRed()) <= tolerance && d (a.getGreen(), b.getGreen()) <= tolerance
            && d (a.getBlue(), b.getBlue()) <= tolerance && d (a.getAlpha(), b.getAlpha()) <= tolerance;
    }

    bool isBar (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 110 && c.getBlue() < 90; }

    bool isLevelArea (juce::Colour c)
    {
        return near (c, Palette::background.overlaidWith (Palette::muted.withAlpha (static_cast<juce::uint8> (89))), 4);
    }

    std::vector<int> accentRows (const juce::Image& image, int x)
    {
        std::vector<int> rows;

        for (int y = 0; y < image.getHeight(); ++y)
            if (near (image.getPixelAt (x, y), Palette::accentBright, 2))
                rows.push_back (y);

        return rows;
    }
}

TEST (TavikView, PushesWrapAroundAndKeepTheNewest900InOrder)
{
    struct Case
    {
        std::vector<int> pushes;
        int filled;
        int writeIndex;
    };

    const Case cases[] = {
        { {}, 0, 0 },
        { { 1 }, 1, 1 },
        { { 256 }, 256, 256 },
        { { 256, 256, 88 }, 600, 600 },
        { { 899, 1 }, 900, 0 },
        { { 256, 256, 256, 256 }, 900, 124 },
        { { 4095 }, 900, 495 },
        { { 900, 0 }, 900, 0 },
    };

    for (const auto& c : cases)
    {
        TavikView view;
        int total = 0;

        for (const auto n : c.pushes)
        {
            std::vector<float> levels, reductions;

            for (int i = 0; i < n; ++i)
            {
                levels.push_back (static_cast<float> (-(total + i)));
                reductions.push_back (static_cast<float> (total + i) * 0.5f);
            }

            view.pushHistory (levels.data(), reductions.data(), n);
            total += n;
        }

        SCOPED_TRACE (::testing::Message() << total << " points");
        EXPECT_EQ (view.getFilled(), c.filled);
        EXPECT_EQ (view.getWriteIndex(), c.writeIndex);

        if (total > 0)
            EXPECT_FLOAT_EQ (view.getLatestReductionDb(), static_cast<float> (total - 1) * 0.5f);
        else
            EXPECT_FLOAT_EQ (view.getLatestReductionDb(), 0.0f);

        // Chronological point k is input point total - filled + k.
        for (int k = 0; k < view.getFilled(); ++k)
        {
            const auto index = total - view.getFilled() + k;
            ASSERT_FLOAT_EQ (view.pointAt (k).inputDb, static_cast<float> (-index)) << "k " << k;
            ASSERT_FLOAT_EQ (view.pointAt (k).reductionDb, static_cast<float> (index) * 0.5f) << "k " << k;
        }
    }
}

TEST (TavikView, ThresholdLineRowFollowsTheLevelScaleAndClamps)
{
    const std::pair<float, int> cases[] = {
        { -18.0f, 298 },
        { -36.0f, 380 },
        { 0.0f, 216 },
        { 6.0f, 216 },
    };

    for (const auto& [thresholdDb, row] : cases)
    {
        TavikView view;
        view.thresholdLineDb = thresholdDb;
        const auto image = render (view);

        SCOPED_TRACE (::testing::Message() << thresholdDb << " dB");
        EXPECT_EQ (accentRows (image, 200), std::vector<int> { row });
        EXPECT_TRUE (near (image.getPixelAt (plotX, row), Palette::accentBright, 2));
        EXPECT_TRUE (near (image.getPixelAt (plotRight - 1, row), Palette::accentBright, 2));
        EXPECT_FALSE (near (image.getPixelAt (plotRight + 1, row), Palette::accentBright, 40));
        // The square marker sits over the label column, left of the plot.
        EXPECT_TRUE (near (image.getPixelAt (plotX - 3, row), Palette::accentBright, 2));
        EXPECT_FALSE (near (image.getPixelAt (plotX - 9, row), Palette::accentBright, 40));
    }

    TavikView atFloor, belowFloor;
    atFloor.thresholdLineDb = -60.0f;
    belowFloor.thresholdLineDb = -90.0f;
    const auto floorRows = accentRows (render (atFloor), 200);
    ASSERT_EQ (floorRows.size(), 1u);
    EXPECT_GE (floorRows[0], 489);
    EXPECT_LE (floorRows[0], 490);
    EXPECT_EQ (accentRows (render (belowFloor), 200), floorRows);
}

TEST (TavikView, ReductionBarsHangFromTheTopOfTheBandToTheirDepth)
{
    struct Case
    {
        float reductionDb;
        std::optional<int> lastRedRow;  // none: no bar at all
        int firstClearRow;
    };

    // The band runs from y 8 to 200.8; 12 dB reaches 104.4.
    const Case cases[] = {
        { 0.0f, std::nullopt, 8 },
        { 0.04f, std::nullopt, 8 },
        { 0.05f, 8, 9 },
        { 12.0f, 103, 105 },
        { 24.0f, 199, 202 },
        { 30.0f, 199, 202 },
    };

    for (const auto& c : cases)
    {
        TavikView view;
        view.thresholdLineDb = -100.0f;
        pushConstant (view, TavikView::HistoryLength, -100.0f, c.reductionDb);
        const auto image = render (view);

        SCOPED_TRACE (::testing::Message() << c.reductionDb << " dB");

        if (c.lastRedRow.has_value())
        {
            EXPECT_TRUE (isBar (image.getPixelAt (100, 8)));
            EXPECT_TRUE (isBar (image.getPixelAt (100, *c.lastRedRow)));
            // Bars span the whole plot once 900 points are in.
            EXPECT_TRUE (isBar (image.getPixelAt (plotX + 1, 8)));
            EXPECT_TRUE (isBar (image.getPixelAt (plotRight - 1, 8)));
            EXPECT_FALSE (isBar (image.getPixelAt (plotX - 2, 8)));
        }
        else
        {
            for (int y = 0; y < 210; ++y)
                for (int x = plotX; x < plotRight; ++x)
                    ASSERT_FALSE (isBar (image.getPixelAt (x, y))) << x << ", " << y;
        }

        EXPECT_FALSE (isBar (image.getPixelAt (100, c.firstClearRow)));
    }
}

TEST (TavikView, LevelAreaRisesToTheClampedLevel)
{
    struct Case
    {
        float levelDb;
        std::optional<int> greyRow;  // none: the area is flat on the bottom edge
        int clearRow;
    };

    // The level band runs from y 216.8 (0 dBFS) to 490 (-60 dBFS); -30 dBFS is at 353.4.
    const Case cases[] = {
        { 6.0f, 222, 213 },
        { 0.0f, 222, 213 },
        { -30.0f, 358, 349 },
        { -60.0f, std::nullopt, 486 },
        { -180.0f, std::nullopt, 486 },
    };

    for (const auto& c : cases)
    {
        TavikView view;
        pushConstant (view, TavikView::HistoryLength, c.levelDb, 0.0f);
        const auto image = render (view);

        SCOPED_TRACE (::testing::Message() << c.levelDb << " dBFS");

        if (c.greyRow.has_value())
        {
            EXPECT_TRUE (isLevelArea (image.getPixelAt (300, *c.greyRow)));
            EXPECT_TRUE (isLevelArea (image.getPixelAt (300, 488)));
        }
        else
        {
            EXPECT_FALSE (isLevelArea (image.getPixelAt (300, 488)));
        }

        EXPECT_FALSE (isLevelArea (image.getPixelAt (300, c.clearRow)));
    }
}

TEST (TavikView, NewestPointsSitAtTheRightEdge)
{
    TavikView view;
    pushConstant (view, 256, 0.0f, 0.0f);
    const auto image = render (view);

    // 256 points span 255 steps of 395 / 899 px back from x 441, to x 328.96.
    EXPECT_FALSE (isLevelArea (image.getPixelAt (327, 400)));
    EXPECT_TRUE (isLevelArea (image.getPixelAt (330, 400)));
    EXPECT_TRUE (isLevelArea (image.getPixelAt (plotRight - 1, 400)));
    EXPECT_FALSE (isLevelArea (image.getPixelAt (plotRight + 1, 400)));
}

TEST (TavikView, ASinglePointDrawsNeitherAreaNorBars)
{
    TavikView view;
    pushConstant (view, 1, 0.0f, 24.0f);
    const auto image = render (view);

    EXPECT_EQ (view.getFilled(), 1);
    EXPECT_FALSE (isBar (image.getPixelAt (300, 100)));
    EXPECT_FALSE (isLevelArea (image.getPixelAt (300, 400)));
}

TEST (TavikView, ReadoutShowsTheNewestReductionInTheTopRightCorner)
{
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0.0 dB" },
        { 0.04f, "0.0 dB" },
        { 12.0f, "-12.0 dB" },
        { 30.04f, "-30.0 dB" },
    };

    // The readout box: from plotX + 8 to right - 8, from y 12 down; the text is 22 px high.
    const auto region = juce::Rectangle<int> (plotX + 8, 12, plotRight - plotX - 16, 30);

    for (const auto& [reductionDb, text] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (TavikView::readoutText (reductionDb), text);

        TavikView view;
        pushConstant (view, 1, -100.0f, reductionDb);
        const auto image = render (view);

        juce::Image expected (juce::Image::ARGB, viewW, viewH, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            g.fillAll (Palette::background);
            g.setColour (Palette::text);
            g.setFont (juce::Font (juce::FontOptions (22.0f, juce::Font::bold)));
            g.drawText (text, juce::Rectangle<float> (plotX + 8.0f, 12.0f, 379.0f, 184.8f), juce::Justification::topRight, true);
        }

        int differing = 0, inked = 0;

        for (int y = region.getY(); y < region.getBottom(); ++y)
        {
            for (int x = region.getX(); x < region.getRight(); ++x)
            {
                differing += near (image.getPixelAt (x, y), expected.getPixelAt (x, y), 2) ? 0 : 1;
                inked += near (expected.getPixelAt (x, y), Palette::background, 8) ? 0 : 1;
            }
        }

        EXPECT_EQ (differing, 0);
        EXPECT_GT (inked, 40);
    }
}

TEST (TavikView, TheOldestPointNeverGetsABar)
{
    TavikView view;
    const float levels[] { -20.0f, -20.0f };
    const float reductions[] { 24.0f, 0.0f };
    view.pushHistory (levels, reductions, 2);
    const auto image = render (view);

    for (int y = 0; y < 210; ++y)
        for (int x = 0; x < viewW; ++x)
            ASSERT_FALSE (isBar (image.getPixelAt (x, y))) << x << ", " << y;
}

TEST (TavikView, OpaqueAreaIsPaintedOpaqueAtEveryScaleAndSize)
{
    // The editor leaves the faceplate out under this area, so any pixel in it that the view
    // does not cover opaquely would show whatever the window held before. The background
    // leaves out what the level area covers whole, so the levels jump about here: steep
    // edges, the floor, above full scale, and a history that is not yet full.
    const juce::Rectangle<int> sizes[] { { 0, 0, 449, 498 }, { 0, 0, 350, 438 }, { 0, 0, 860, 878 }, { 0, 0, 101, 57 } };
    const juce::Point<int> origin { 3, 5 };

    const auto steady = [] (TavikView& view) { pushConstant (view, TavikView::HistoryLength, -12.0f, 30.0f); };
    const auto jagged = [] (TavikView& view, int n)
    {
        juce::Random random (7);

        for (int i = 0; i < n; ++i)
        {
            const auto level = i % 97 == 0 ? 3.0f : i % 53 == 0 ? -80.0f : -40.0f + 30.0f * random.nextFloat();
            const auto reduction = 10.0f * random.nextFloat();
            view.pushHistory (&level, &reduction, 1);
        }
    };
    const std::function<void (TavikView&)> histories[] { steady, [&] (TavikView& v) { jagged (v, TavikView::HistoryLength); },
                                                         [&] (TavikView& v) { jagged (v, 300); } };

    for (const auto& fill : histories)
        for (const auto& size : sizes)
            for (const auto scale : { 1.0f, 1.25f, 1.5f, 2.0f })
            {
                TavikView view;
                fill (view);
                view.setBounds (size);

                juce::Image image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (size.getWidth() + 10) * scale),
                                   juce::roundToInt (static_cast<float> (size.getHeight() + 10) * scale), true, juce::SoftwareImageType());
                {
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.setOrigin (origin);
                    // Clipped to its bounds, as its parent paints it: the clip is what leaves the
                    // right-hand column short of opaque.
                    g.reduceClipRegion (view.getLocalBounds());
                    view.paint (g);
                }

                const auto opaque = view.getOpaqueArea();
                ASSERT_FALSE (opaque.isEmpty());
                EXPECT_TRUE (view.getLocalBounds().contains (opaque.getBounds()));
                auto uncovered = 0;

                for (const auto& r : opaque)
                {
                    // Only physical pixels wholly inside the area are left out of the faceplate.
                    const auto physical = ((r + origin).toFloat() * scale).getLargestIntegerWithin();

                    for (int y = physical.getY(); y < physical.getBottom(); ++y)
                        for (int x = physical.getX(); x < physical.getRight(); ++x)
                            if (image.getPixelAt (x, y).getAlpha() != 255)
                                ++uncovered;
                }

                EXPECT_EQ (uncovered, 0) << size.getWidth() << " x " << size.getHeight() << " at " << scale << "x, "
                                         << view.getFilled() << " points";
            }
}

TEST (TavikView, TickRepaintsCoverEverythingThatChanged)
{
    // The timer repaints only what repaintMovingParts asks for: a pixel that differs from the
    // last paint outside it would go stale on screen. The threshold jumps now and then.
    for (const auto scale : { 1.0f, 1.25f, 2.0f })
    {
        // Declared first: the view repaints into it until it goes.
        juce::RectangleList<int> repainted;
        TavikView view;
        view.setBounds (0, 0, viewW, viewH);
        view.setVisible (true);
        view.setCachedComponentImage (new RepaintRecorder (view, repainted));

        repainted.clear();
        view.repaintMovingParts();
        EXPECT_EQ (repainted.getBounds(), view.getMovingArea()) << "the first call repaints all of it";
        EXPECT_FALSE (view.getMovingArea().intersects (juce::Rectangle<int> (0, 0, 40, 40))) << "the frame and the labels stay put";

        auto shown = render (view, scale);
        juce::Random random (11);
        auto changed = 0, stale = 0;

        for (int tick = 0; tick < 72; ++tick)
        {
            // Quiet without reduction, then gentle reduction that changes the readout with
            // barely a bar, then loud with reduction past the band.
            const auto stretch = (tick / 12) % 3;

            for (int i = random.nextInt (30); --i >= 0;)
            {
                const auto level = stretch == 2 ? -6.0f + 9.0f * random.nextFloat() : -70.0f + 30.0f * random.nextFloat();
                const auto reduction = stretch == 2 ? 30.0f * random.nextFloat() : stretch == 1 ? 0.05f + 1.5f * random.nextFloat() : 0.0f;
                view.pushHistory (&level, &reduction, 1);
            }

            if (tick % 7 == 3)
                view.thresholdLineDb = -70.0f + 75.0f * random.nextFloat();

            repainted.clear();
            view.repaintMovingParts();
            const auto now = render (view, scale);

            juce::RectangleList<int> physical;

            for (const auto& r : repainted)
                physical.add ((r.toFloat() * scale).getSmallestIntegerContainer());

            const juce::Image::BitmapData before (shown, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData after (now, juce::Image::BitmapData::readOnly);
            const auto rowBytes = static_cast<size_t> (now.getWidth() * after.pixelStride);

            for (int y = 0; y < now.getHeight(); ++y)
            {
                if (std::memcmp (before.getLinePointer (y), after.getLinePointer (y), rowBytes) == 0)
                    continue;

                for (int x = 0; x < now.getWidth(); ++x)
                    if (before.getPixelColour (x, y) != after.getPixelColour (x, y))
                    {
                        ++changed;

                        if (! physical.containsPoint (x, y))
                            ++stale;
                    }
            }

            shown = now;
        }

        EXPECT_GT (changed, 0) << scale << "x";
        EXPECT_EQ (stale, 0) << scale << "x";
    }
}

TEST (TavikView, QuietTicksRepaintLittleOfTheDisplay)
{
    // With no reduction and a quiet level, a tick leaves most of both bands alone.
    juce::RectangleList<int> repainted;
    TavikView view;
    view.setBounds (0, 0, viewW, viewH);
    view.setVisible (true);
    view.setCachedComponentImage (new RepaintRecorder (view, repainted));

    pushConstant (view, TavikView::HistoryLength, -50.0f, 0.0f);
    view.repaintMovingParts();
    pushConstant (view, 13, -48.0f, 0.0f);
    repainted.clear();
    view.repaintMovingParts();

    const auto area = [] (const juce::RectangleList<int>& list)
    {
        auto sum = 0;

        for (const auto& r : list)
            sum += r.getWidth() * r.getHeight();

        return sum;
    };

    const auto moving = view.getMovingArea();
    EXPECT_TRUE (moving.contains (repainted.getBounds()));
    EXPECT_LT (area (repainted), moving.getWidth() * moving.getHeight() / 3);
}

TEST (TavikView, BackgroundMatchesOneRoundedRectangleFillAtEveryScale)
{
    // Only the corners are filled as a rounded rectangle, the rest as a plain one; the outer
    // frame, where nothing else is drawn, must come out as one rounded-rectangle fill would
    // leave it, but for anti-aliasing shades (the path leaves its clipped right-hand edge at
    // 253 of 255, where the rectangle is opaque).
    for (const auto scale : { 1.0f, 1.25f, 1.5f, 2.0f })
    {
        const auto w = juce::roundToInt (static_cast<float> (viewW) * scale);
        const auto h = juce::roundToInt (static_cast<float> (viewH) * scale);

        TavikView view;
        view.setBounds (0, 0, viewW, viewH);
        juce::Image actual (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Image expected (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (actual);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (view.getLocalBounds());
            view.paint (g);
        }
        {
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (view.getLocalBounds());
            g.setColour (Palette::background);
            g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (viewW), static_cast<float> (viewH), TavikView::cornerSize);
        }

        // Deep enough to take in the whole corner curve, short of the plot 8 pixels in.
        const auto frame = juce::roundToInt (7.0f * scale);
        auto worst = 0;
        auto transparent = 0;

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The scale labels reach into the frame at the left.
                const auto inLabelColumn = x >= frame && x < juce::roundToInt (46.0f * scale);

                if ((x >= frame && x < w - frame && y >= frame && y < h - frame) || inLabelColumn)
                    continue;

                const auto a = actual.getPixelAt (x, y);
                const auto e = expected.getPixelAt (x, y);
                const auto d = [] (juce::uint8 u, juce::uint8 v) { return std::abs (static_cast<int> (u) - static_cast<int> (v)); };
                worst = juce::jmax (worst, d (a.getAlpha(), e.getAlpha()), d (a.getRed(), e.getRed()),
                                    juce::jmax (d (a.getGreen(), e.getGreen()), d (a.getBlue(), e.getBlue())));

                if (a.getAlpha() == 0)
                    ++transparent;
            }

        EXPECT_LE (worst, 4) << scale << "x";
        EXPECT_GT (transparent, 0) << scale << "x: the corners are cut";
    }
}

TEST (TavikView, GridLinesShowThroughTheLevelArea)
{
    // The area is translucent: the level grid lines under it stay visible, a shade lighter
    // than the area around them, at every scale.
    for (const auto scale : { 1.0f, 2.0f })
    {
        TavikView view;
        pushConstant (view, TavikView::HistoryLength, -6.0f, 0.0f);
        const auto image = render (view, scale);

        const auto areaFill = Palette::muted.withAlpha (static_cast<juce::uint8> (89));
        const auto area = Palette::background.overlaidWith (areaFill);
        const auto lineUnderArea = Palette::background.overlaidWith (Palette::muted.withAlpha (0.18f)).overlaidWith (areaFill);
        const auto x = juce::roundToInt (250.0f * scale);

        // The -24 dBFS line sits on row 326 at this size.
        const auto lineRow = juce::roundToInt (326.0f * scale);
        EXPECT_TRUE (near (image.getPixelAt (x, lineRow), lineUnderArea, 2)) << scale << "x: " << image.getPixelAt (x, lineRow).toString();
        EXPECT_TRUE (near (image.getPixelAt (x, lineRow + juce::roundToInt (4.0f * scale)), area, 2)) << scale << "x";
        EXPECT_GT (image.getPixelAt (x, lineRow).getBrightness(), image.getPixelAt (x, lineRow + 4).getBrightness() + 0.02f);
    }
}

TEST (TavikView, SummarySpeaksTheNewestReductionAndInputLevel)
{
    const struct
    {
        float levelDb, reductionDb;
        const char* spoken;
    } cases[] = {
        { -12.4f, 8.6f, "Gain reduction 8.6 dB, input -12 dBFS" },
        { -12.6f, 8.64f, "Gain reduction 8.6 dB, input -13 dBFS" },
        { -0.3f, 30.04f, "Gain reduction 30.0 dB, input 0 dBFS" },
        { 2.0f, 0.04f, "Gain reduction 0.0 dB, input 2 dBFS" },
        { -60.0f, 0.06f, "Gain reduction 0.1 dB, input -60 dBFS" },
        { -60.6f, 0.0f, "Gain reduction 0.0 dB, input below -60 dBFS" },
        { -180.0f, 0.0f, "Gain reduction 0.0 dB, input below -60 dBFS" },
    };

    for (const auto& c : cases)
    {
        TavikView view;
        pushConstant (view, 3, -30.0f, 12.0f);
        pushConstant (view, 1, c.levelDb, c.reductionDb);
        EXPECT_EQ (view.getSummaryText(), c.spoken) << c.levelDb << " " << c.reductionDb;
    }

    TavikView empty;
    EXPECT_EQ (empty.getSummaryText(), "Gain reduction 0.0 dB, no input yet");
}

TEST (TavikView, SummaryChangesAreAnnouncedOnlyWhenTheyShowAndNotTooOften)
{
    TavikView view;
    constexpr auto interval = TavikView::summaryAnnounceIntervalMs;

    const struct
    {
        juce::uint32 atMs;
        float levelDb, reductionDb;
        bool announced;
    } ticks[] = {
        { 1000, -30.0f, 4.0f, true },                   // the first point
        { 1033, -30.0f, 4.0f, false },                  // nothing new
        { 1066, -20.0f, 6.0f, false },                  // too soon after the last
        { 1000 + interval, -20.0f, 6.0f, true },        // then it goes out
        { 2000 + interval, -20.2f, 6.01f, false },      // moved less than the summary shows
        { 2000 + interval, -21.0f, 6.01f, true },
        { 2000 + 2 * interval - 1, -22.0f, 6.0f, false },
        { 2000 + 2 * interval, -22.0f, 6.0f, true },
    };

    for (const auto& t : ticks)
    {
        pushConstant (view, 1, t.levelDb, t.reductionDb);
        EXPECT_EQ (view.announceSummaryChange (t.atMs), t.announced) << t.atMs << " " << view.getSummaryText();
    }
}
