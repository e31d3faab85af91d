#include "ui/UiTestSupport.h"

#include "ui/PanelDrawing.h"

#include <string>

namespace
{
    const auto ventBody = juce::Colour (0xff0a0b10u);
    const auto ventSlot = juce::Colour (0xff1c1f2bu);
    const auto panelEdge = juce::Colour (0xff2a2e3du);
    const auto faceTop = juce::Colour (0xff1c1f2bu);
    const auto faceBottom = juce::Colour (0xff14161fu);
}

TEST (UiPanel, FaceDarkensOverTheUpperPartWithOneDiagonalSheen)
{
    auto image = uitest::blankImage (200, 100);
    {
        juce::Graphics g (image);
        drawPanel (g, { 0.0f, 0.0f, 200.0f, 100.0f }, 14.0f);
    }

    // Pixel centres: (20.5, 50.5) is 84 % down the upper gradient; (20.5, 80.5) is in the
    // flat lower part; (85.5, 80.5) sits on the middle of the diagonal light band.
    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (20, 50), faceTop.interpolatedWith (faceBottom, 50.5f / 60.0f), 1));
    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (20, 80), faceBottom, 1));
    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (85, 80), faceBottom.overlaidWith (juce::Colours::white.withAlpha (0.05f)), 3));
    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (100, 99), panelEdge, 1));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (UiPanel, VentsStraddleTheEdgesAndTheirSlotsMayOverrunTheStrip)
{
    // 102 px high: each strip runs from y = 10 to 92, and its last slot starts at 91.
    auto image = uitest::blankImage (200, 102);
    {
        juce::Graphics g (image);
        drawSideVents (g, { 0.0f, 0.0f, 200.0f, 102.0f });
    }

    for (const auto x : { 3, 196 })
    {
        SCOPED_TRACE ("column " + std::to_string (x));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (x, 14), ventSlot, 0));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (x, 17), ventBody, 0));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (x, 20), ventSlot, 0));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (x, 93), ventSlot, 0));
        EXPECT_EQ (image.getPixelAt (x, 96).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (x, 5).getAlpha(), 0);
    }

    EXPECT_EQ (image.getPixelAt (12, 50).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (187, 50).getAlpha(), 0);
}

TEST (UiPanel, ScrewsKeepTheirSizeAndSitInsetFromEachCorner)
{
    struct Case
    {
        juce::Rectangle<float> area;
        float inset;
    };

    const Case cases[] {
        { { 0.0f, 0.0f, 200.0f, 100.0f }, 12.0f },
        { { 10.0f, 20.0f, 400.0f, 300.0f }, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString().toStdString());
        auto image = uitest::blankImage (420, 330);
        {
            juce::Graphics g (image);
            drawCornerScrews (g, c.area, c.inset);
        }

        const auto left = static_cast<int> (c.area.getX() + c.inset);
        const auto top = static_cast<int> (c.area.getY() + c.inset);
        const auto right = static_cast<int> (c.area.getRight() - c.inset) - 13;
        const auto bottom = static_cast<int> (c.area.getBottom() - c.inset) - 13;

        for (const auto& head : { juce::Point<int> (left, top), juce::Point<int> (right, top),
                                  juce::Point<int> (left, bottom), juce::Point<int> (right, bottom) })
        {
            SCOPED_TRACE (head.toString().toStdString());
            EXPECT_EQ (image.getPixelAt (head.x + 6, head.y + 2).getAlpha(), 255);
            EXPECT_EQ (image.getPixelAt (head.x + 10, head.y + 6).getAlpha(), 255);
            EXPECT_LT (image.getPixelAt (head.x + 6, head.y + 6).getPerceivedBrightness(), 0.15f);
            EXPECT_EQ (image.getPixelAt (head.x - 2, head.y + 6).getAlpha(), 0);
            EXPECT_EQ (image.getPixelAt (head.x + 15, head.y + 6).getAlpha(), 0);
            EXPECT_EQ (image.getPixelAt (head.x + 6, head.y + 15).getAlpha(), 0);
        }
    }
}

TEST (UiPanel, ActiveWellDiffersOnlyInFloorAndEdge)
{
    const auto area = juce::Rectangle<float> (10.0f, 10.0f, 120.0f, 60.0f);
    const auto shadow = juce::Colours::black.withAlpha (0.35f);

    struct Case
    {
        bool active;
        juce::Colour floor;
        juce::Colour edge;
    };

    const Case cases[] {
        { false, juce::Colours::white.withAlpha (0.015f), panelEdge },
        { true, Palette::accent.withAlpha (0.1f), Palette::accent.withAlpha (0.3f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.active ? "active" : "inactive");
        auto image = uitest::blankImage (140, 80);
        {
            juce::Graphics g (image);
            drawWell (g, area, c.active, 8.0f);
        }

        EXPECT_NEAR (image.getPixelAt (70, 40).getAlpha(), c.floor.getAlpha(), 1);

        // Left edge column: floor, then the 2-px inner shadow, then the 1-px edge.
        const auto expectedEdge = juce::Colour().overlaidWith (c.floor).overlaidWith (shadow).overlaidWith (c.edge);
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (10, 40), expectedEdge, 3));

        // The shadow outline is moved down 1 px, so below the well only the shadow shows.
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (70, 70), shadow, 2));
    }
}
