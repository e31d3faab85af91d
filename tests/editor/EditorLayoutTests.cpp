#include "editor/EditorTestAccess.h"
#include "tips/TempHome.h"

#include <map>

namespace
{
    using EditorLayout = tipstest::TempHome;

    using Access = EditorTestAccess;

    std::map<std::string, juce::Rectangle<int>> layoutAt (OstralTavikEditor& editor, int width, int height)
    {
        editor.setSize (width, height);
        const auto items = Access::layout (editor);
        return { items.begin(), items.end() };
    }
}

TEST_F (EditorLayout, AtTheDefaultSizeEveryChildHasItsPlace)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    ASSERT_EQ (editor.getWidth(), 1160);
    ASSERT_EQ (editor.getHeight(), 620);

    const std::map<std::string, juce::Rectangle<int>> expected {
        { "language switch", { 550, 600, 60, 17 } },
        { "headerPanel", { 22, 18, 1116, 54 } },
        { "bypassToggle", { 1018, 26, 110, 38 } },
        { "vuArc", { 924, 28, 92, 34 } },
        { "titleArea", { 32, 26, 580, 38 } },
        { "keyState", { 612, 26, 174, 38 } },
        { "keyButton", { 796, 29, 112, 32 } },
        { "historyPanel", { 22, 80, 465, 514 } },
        { "historyView", { 30, 88, 449, 498 } },
        { "knobPanel", { 495, 80, 511, 514 } },
        { "outputPanel", { 1014, 80, 124, 514 } },
        { "knob 0 slider", { 549, 125, 78, 96 } },  { "knob 0 caption", { 510, 107, 156, 18 } },
        { "knob 1 slider", { 711, 125, 78, 96 } },  { "knob 1 caption", { 672, 107, 156, 18 } },
        { "knob 2 slider", { 873, 125, 78, 96 } },  { "knob 2 caption", { 834, 107, 156, 18 } },
        { "knob 3 slider", { 549, 274, 78, 96 } },  { "knob 3 caption", { 510, 256, 156, 18 } },
        { "knob 4 slider", { 711, 274, 78, 96 } },  { "knob 4 caption", { 672, 256, 156, 18 } },
        { "knob 5 slider", { 873, 274, 78, 96 } },  { "knob 5 caption", { 834, 256, 156, 18 } },
        { "knob 6 slider", { 549, 423, 78, 96 } },  { "knob 6 caption", { 510, 405, 156, 18 } },
        { "knob 7 slider", { 711, 423, 78, 96 } },  { "knob 7 caption", { 672, 405, 156, 18 } },
        { "knob 8 slider", { 873, 423, 78, 96 } },  { "knob 8 caption", { 834, 405, 156, 18 } },
        { "autoReleaseButton", { 515, 547, 146, 34 } },
        { "autoGainButton", { 677, 547, 146, 34 } },
        { "detectorButton", { 839, 547, 147, 34 } },
        { "inputMeter", { 1024, 90, 14, 474 } },
        { "outputMeter", { 1041, 90, 14, 474 } },
        { "outputTrimSlider", { 1058, 90, 70, 474 } },
        { "outputLabel", { 1024, 564, 104, 20 } },
    };

    const auto actual = layoutAt (editor, 1160, 620);
    ASSERT_EQ (actual.size(), expected.size());

    for (const auto& [name, bounds] : expected)
        EXPECT_EQ (actual.at (name), bounds) << name << " is " << actual.at (name).toString();

    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (Access::knob (editor, i).slider.getTextBoxWidth(), 78);
        EXPECT_EQ (Access::knob (editor, i).slider.getTextBoxHeight(), 16);
    }
}

TEST_F (EditorLayout, AtTheLimitsOnlyTheHistoryPanelAndTheKnobPanelGrow)
{
    struct Case
    {
        int width, height;
        int knobPanelWidth;
        juce::Rectangle<int> historyPanel;
        int captionWidth;
        int pillWidths[3];
    };

    const Case cases[] = {
        { 980, 560, 430, { 22, 80, 366, 454 }, 129, { 119, 119, 120 } },
        { 1160, 620, 511, { 22, 80, 465, 514 }, 156, { 146, 146, 147 } },
        { 1700, 1000, 640, { 22, 80, 876, 894 }, 199, { 189, 189, 190 } },
    };

    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.width << " x " << c.height);
        const auto layout = layoutAt (editor, c.width, c.height);

        EXPECT_EQ (layout.at ("knobPanel").getWidth(), c.knobPanelWidth);
        EXPECT_EQ (layout.at ("historyPanel"), c.historyPanel);
        EXPECT_EQ (layout.at ("historyView"), c.historyPanel.reduced (8));
        EXPECT_EQ (layout.at ("outputPanel").getWidth(), 124);
        EXPECT_EQ (layout.at ("headerPanel").getHeight(), 54);
        EXPECT_EQ (layout.at ("autoReleaseButton").getWidth(), c.pillWidths[0]);
        EXPECT_EQ (layout.at ("autoGainButton").getWidth(), c.pillWidths[1]);
        EXPECT_EQ (layout.at ("detectorButton").getWidth(), c.pillWidths[2]);
        EXPECT_EQ (layout.at ("language switch"), juce::Rectangle<int> ((c.width - 60) / 2, c.height - 20, 60, 17));

        for (size_t i = 0; i < 9; ++i)
        {
            const auto name = "knob " + std::to_string (i);
            EXPECT_EQ (layout.at (name + " slider").getWidth(), 78) << name;
            EXPECT_EQ (layout.at (name + " slider").getHeight(), 96) << name;
            EXPECT_EQ (layout.at (name + " caption").getWidth(), c.captionWidth) << name;
            // The caption sits directly on top of its knob.
            EXPECT_EQ (layout.at (name + " caption").getBottom(), layout.at (name + " slider").getY()) << name;
            EXPECT_EQ (Access::knob (editor, i).slider.getTextBoxWidth(), 78) << name;
        }
    }
}

TEST_F (EditorLayout, FarBelowTheMinimumNothingGetsANegativeSize)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);

    for (const auto& [width, height] : { std::pair { 300, 200 }, std::pair { 40, 10 }, std::pair { 0, 0 } })
    {
        SCOPED_TRACE (::testing::Message() << width << " x " << height);
        const auto layout = layoutAt (editor, width, height);
        ASSERT_EQ (editor.getWidth(), width);

        for (const auto& [name, bounds] : layout)
        {
            EXPECT_GE (bounds.getWidth(), 0) << name;
            EXPECT_GE (bounds.getHeight(), 0) << name;
        }

        EXPECT_EQ (layout.at ("language switch").getWidth(), 60);
        EXPECT_EQ (layout.at ("language switch").getHeight(), 17);

        for (size_t i = 0; i < 9; ++i)
        {
            const auto slider = layout.at ("knob " + std::to_string (i) + " slider");
            EXPECT_GE (slider.getWidth(), 64) << i;
            EXPECT_GE (slider.getHeight(), 58) << i;
            EXPECT_GE (Access::knob (editor, i).slider.getTextBoxWidth(), 64) << i;
        }
    }
}
