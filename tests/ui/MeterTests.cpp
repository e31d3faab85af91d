#include "ui/UiTestSupport.h"

#include "ui/OstraLadderMeter.h"
#include "ui/OstraVuArc.h"

#include <string>

namespace
{
    // 16 segments of s = (175 - 15) / 16 = 10 px with 1-px gaps fill a 175-px column exactly.
    constexpr int ladderW = 20;
    constexpr int ladderH = 175;
    constexpr int segmentH = 10;

    int segmentTop (int i) { return ladderH + 1 - (i + 1) * (segmentH + 1); }

    juce::Colour zoneColour (int i)
    {
        return i >= 14 ? Palette::hot : i >= 11 ? juce::Colours::yellow : Palette::accentBright;
    }

    struct LadderCase
    {
        float levelDb;
        int lit;
    };

    // Segment i lights above -46.5 + 3i dBFS; exact ties round to even.
    const LadderCase ladderCases[] {
        { -100.0f, 0 },
        { -46.5f, 0 },    // 16 t = 0.5: rounds down to even
        { -46.4f, 1 },
        { -13.5f, 12 },   // 11.5: rounds up to even
        { -13.4f, 12 },   // first yellow segment lit
        { -10.5f, 12 },   // 12.5: rounds down to even, not away from zero
        { -4.4f, 15 },    // first red segment lit
        { 0.0f, 16 },
        { 6.0f, 16 },     // above the range: clamped when drawn
    };

    // Arc geometry for a 200 x 120 plate: usable height 108, centre (100, 97.8), R = 91.8.
    constexpr float arcW = 200.0f;
    constexpr float arcH = 120.0f;
    constexpr float arcCx = 100.0f;
    constexpr float arcCy = 6.0f + 0.85f * 108.0f;
    constexpr float arcR = 0.85f * 108.0f;
    constexpr float pi = juce::MathConstants<float>::pi;

    float brightness (juce::Colour c) { return c.getPerceivedBrightness() * c.getFloatAlpha(); }
}

TEST (UiMeters, LadderLightsSegmentsByRoundedLevelInTheirZoneColours)
{
    const auto unlit = juce::Colours::black.overlaidWith (Palette::muted.withAlpha (0.15f));

    for (const auto& c : ladderCases)
    {
        SCOPED_TRACE (juce::String (c.levelDb).toStdString() + " dBFS");

        OstraLadderMeter ladder;
        ladder.levelDb = c.levelDb;
        const auto image = uitest::paintAlone (ladder, ladderW, ladderH);

        for (int i = 0; i < 16; ++i)
        {
            SCOPED_TRACE ("segment " + std::to_string (i));
            const auto expected = i < c.lit ? zoneColour (i) : unlit;
            EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (ladderW / 2, segmentTop (i)), expected, 1));
            EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (ladderW / 2, segmentTop (i) + segmentH - 1), expected, 1));

            if (segmentTop (i) > 0)
            {
                EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (ladderW / 2, segmentTop (i) - 1), juce::Colours::black, 0));
            }
        }

        EXPECT_FLOAT_EQ (ladder.levelDb, c.levelDb);
    }
}

TEST (UiMeters, LadderStacksFromTheBottomAndLeavesSpareHeightEmptyAtTheTop)
{
    OstraLadderMeter ladder;
    ladder.levelDb = 0.0f;

    // 183 px: s = 168 / 16 = 10 still, so the stack is 176 px and the top 8 rows stay black.
    const auto image = uitest::paintAlone (ladder, ladderW, 183);

    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (5, 182), Palette::accentBright, 1));
    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (5, 173), Palette::accentBright, 1));
    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (5, 172), juce::Colours::black, 0));
    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (5, 8), Palette::hot, 1));
    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (5, 7), juce::Colours::black, 0));
}

TEST (UiMeters, VuNeedleIsClampedToTheScaleAndEndsShortOfTheArc)
{
    struct Case
    {
        float levelDb;
        float angle;
    };

    const Case cases[] {
        { -100.0f, -pi / 2.0f },                      // resting on the left stop
        { -16.5f, 0.0f },                             // mid-scale, straight up
        { 0.0f, (36.0f / 39.0f) * pi - pi / 2.0f },   // about 76 degrees right of top
        { 6.0f, pi / 2.0f },                          // past the top: held at 3 o'clock
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.levelDb).toStdString() + " dBFS");

        OstraVuArc arc;
        arc.levelDb = c.levelDb;
        const auto image = uitest::paintAlone (arc, static_cast<int> (arcW), static_cast<int> (arcH));

        EXPECT_GT (brightness (uitest::pixelAtPolar (image, arcCx, arcCy, 0.5f * arcR, c.angle)), 0.3f);
        EXPECT_GT (brightness (uitest::pixelAtPolar (image, arcCx, arcCy, 0.88f * arcR, c.angle)), 0.3f);
        EXPECT_LT (brightness (uitest::pixelAtPolar (image, arcCx, arcCy, 0.95f * arcR, c.angle)), 0.1f);
        EXPECT_LT (brightness (uitest::pixelAtPolar (image, arcCx, arcCy, 0.6f * arcR, c.angle + 0.3f)), 0.1f);
        EXPECT_LT (brightness (uitest::pixelAtPolar (image, arcCx, arcCy, 0.6f * arcR, c.angle - 0.3f)), 0.1f);
        EXPECT_FLOAT_EQ (arc.levelDb, c.levelDb);
    }
}

TEST (UiMeters, VuScaleTurnsHotAtThirtySixDegrees)
{
    OstraVuArc arc;
    const auto image = uitest::paintAlone (arc, static_cast<int> (arcW), static_cast<int> (arcH));
    const auto degrees = pi / 180.0f;

    EXPECT_TRUE (uitest::coloursNear (uitest::pixelAtPolar (image, arcCx, arcCy, arcR, -60.0f * degrees), Palette::accentBright, 2));
    EXPECT_TRUE (uitest::coloursNear (uitest::pixelAtPolar (image, arcCx, arcCy, arcR, 30.0f * degrees), Palette::accentBright, 2));
    EXPECT_TRUE (uitest::coloursNear (uitest::pixelAtPolar (image, arcCx, arcCy, arcR, 42.0f * degrees), Palette::hot, 2));
    EXPECT_TRUE (uitest::coloursNear (uitest::pixelAtPolar (image, arcCx, arcCy, arcR, 80.0f * degrees), Palette::hot, 2));
}

TEST (UiMeters, LadderSaysItIsOpaqueAndCoversEveryPixel)
{
    // Its parent skips drawing behind an opaque child, so a pixel it left uncovered would show stale content.
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
        for (const auto levelDb : { -100.0f, -20.0f, 6.0f })
        {
            OstraLadderMeter ladder;
            ladder.levelDb = levelDb;
            ladder.setBounds (0, 0, 14, 183);
            EXPECT_TRUE (ladder.isOpaque());

            const auto w = juce::roundToInt (14.0f * scale);
            const auto h = juce::roundToInt (183.0f * scale);
            auto image = uitest::blankImage (w, h);
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                ladder.paint (g);
            }

            auto uncovered = 0;

            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (image.getPixelAt (x, y).getAlpha() != 255)
                        ++uncovered;

            EXPECT_EQ (uncovered, 0) << scale << "x at " << levelDb << " dBFS";
        }
}
