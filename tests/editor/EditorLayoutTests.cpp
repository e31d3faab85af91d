#include "editor/EditorTestAccess.h"
#include "tips/TempHome.h"

#include <cmath>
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
        // In the footer, under the pills and right of the language switch.
        { "lookaheadCaption", { 716, 600, 84, 18 } },
        { "lookaheadSlider", { 806, 600, 180, 18 } },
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

TEST_F (EditorLayout, AtTheSmallestAndLargestSizesEveryEarlierChildKeepsItsPlace)
{
    // Recorded before the lookahead fader joined the footer (the default size's table is the
    // first test's): adding a control must not move any of these by a pixel.
    struct Case
    {
        int width, height;
        std::map<std::string, juce::Rectangle<int>> expected;
    };

    const Case cases[] = {
        { 980, 560, {
              { "language switch", { 460, 540, 60, 17 } },
              { "headerPanel", { 22, 18, 936, 54 } },
              { "bypassToggle", { 838, 26, 110, 38 } },
              { "vuArc", { 744, 28, 92, 34 } },
              { "titleArea", { 32, 26, 400, 38 } },
              { "historyPanel", { 22, 80, 366, 454 } },
              { "historyView", { 30, 88, 350, 438 } },
              { "knobPanel", { 396, 80, 430, 454 } },
              { "outputPanel", { 834, 80, 124, 454 } },
              { "autoReleaseButton", { 416, 487, 119, 34 } },
              { "autoGainButton", { 551, 487, 119, 34 } },
              { "detectorButton", { 686, 487, 120, 34 } },
              { "keyButton", { 616, 29, 112, 32 } },
              { "keyState", { 432, 26, 174, 38 } },
              { "inputMeter", { 844, 90, 14, 414 } },
              { "outputMeter", { 861, 90, 14, 414 } },
              { "outputTrimSlider", { 878, 90, 70, 414 } },
              { "outputLabel", { 844, 504, 104, 20 } },
              { "knob 0 slider", { 436, 115, 78, 96 } }, { "knob 0 caption", { 411, 97, 129, 18 } },
              { "knob 1 slider", { 571, 115, 78, 96 } }, { "knob 1 caption", { 546, 97, 129, 18 } },
              { "knob 2 slider", { 706, 115, 78, 96 } }, { "knob 2 caption", { 681, 97, 129, 18 } },
              { "knob 3 slider", { 436, 244, 78, 96 } }, { "knob 3 caption", { 411, 226, 129, 18 } },
              { "knob 4 slider", { 571, 244, 78, 96 } }, { "knob 4 caption", { 546, 226, 129, 18 } },
              { "knob 5 slider", { 706, 244, 78, 96 } }, { "knob 5 caption", { 681, 226, 129, 18 } },
              { "knob 6 slider", { 436, 373, 78, 96 } }, { "knob 6 caption", { 411, 355, 129, 18 } },
              { "knob 7 slider", { 571, 373, 78, 96 } }, { "knob 7 caption", { 546, 355, 129, 18 } },
              { "knob 8 slider", { 706, 373, 78, 96 } }, { "knob 8 caption", { 681, 355, 129, 18 } },
          } },
        { 1700, 1000, {
              { "language switch", { 820, 980, 60, 17 } },
              { "headerPanel", { 22, 18, 1656, 54 } },
              { "bypassToggle", { 1558, 26, 110, 38 } },
              { "vuArc", { 1464, 28, 92, 34 } },
              { "titleArea", { 32, 26, 1120, 38 } },
              { "historyPanel", { 22, 80, 876, 894 } },
              { "historyView", { 30, 88, 860, 878 } },
              { "knobPanel", { 906, 80, 640, 894 } },
              { "outputPanel", { 1554, 80, 124, 894 } },
              { "autoReleaseButton", { 926, 927, 189, 34 } },
              { "autoGainButton", { 1131, 927, 189, 34 } },
              { "detectorButton", { 1336, 927, 190, 34 } },
              { "keyButton", { 1336, 29, 112, 32 } },
              { "keyState", { 1152, 26, 174, 38 } },
              { "inputMeter", { 1564, 90, 14, 854 } },
              { "outputMeter", { 1581, 90, 14, 854 } },
              { "outputTrimSlider", { 1598, 90, 70, 854 } },
              { "outputLabel", { 1564, 944, 104, 20 } },
              { "knob 0 slider", { 981, 189, 78, 96 } }, { "knob 0 caption", { 921, 171, 199, 18 } },
              { "knob 1 slider", { 1186, 189, 78, 96 } }, { "knob 1 caption", { 1126, 171, 199, 18 } },
              { "knob 2 slider", { 1391, 189, 78, 96 } }, { "knob 2 caption", { 1331, 171, 199, 18 } },
              { "knob 3 slider", { 981, 465, 78, 96 } }, { "knob 3 caption", { 921, 447, 199, 18 } },
              { "knob 4 slider", { 1186, 465, 78, 96 } }, { "knob 4 caption", { 1126, 447, 199, 18 } },
              { "knob 5 slider", { 1391, 465, 78, 96 } }, { "knob 5 caption", { 1331, 447, 199, 18 } },
              { "knob 6 slider", { 981, 741, 78, 96 } }, { "knob 6 caption", { 921, 723, 199, 18 } },
              { "knob 7 slider", { 1186, 741, 78, 96 } }, { "knob 7 caption", { 1126, 723, 199, 18 } },
              { "knob 8 slider", { 1391, 741, 78, 96 } }, { "knob 8 caption", { 1331, 723, 199, 18 } },
          } },
    };

    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.width << " x " << c.height);
        const auto actual = layoutAt (editor, c.width, c.height);

        // Every child but the lookahead unit is in the table, so none escapes the check.
        ASSERT_EQ (actual.size(), c.expected.size() + 2);
        EXPECT_EQ (actual.count ("lookaheadCaption") + actual.count ("lookaheadSlider"), 2u);

        for (const auto& [name, bounds] : c.expected)
            EXPECT_EQ (actual.at (name), bounds) << name << " is " << actual.at (name).toString();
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

TEST_F (EditorLayout, TheLookaheadFaderFitsInTheFooterUnderThePillsClearOfEverythingAtEverySize)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    auto& caption = Access::lookaheadCaption (editor);
    auto& fader = Access::lookaheadSlider (editor);
    const auto displayFont = OstraLookAndFeel::displayFontFor (editor, 13.0f, juce::Font (juce::FontOptions (13.0f)));
    const auto labelFont = editor.getLookAndFeel().getLabelFont (caption);
    const auto widthOf = [] (const juce::Font& font, const juce::String& text)
    { return juce::roundToInt (std::ceil (juce::GlyphArrangement::getStringWidth (font, text))); };

    // The smallest and largest sizes, their corners and one between.
    const std::pair<int, int> sizes[] { { 980, 560 }, { 1160, 620 }, { 1700, 1000 }, { 980, 1000 }, { 1700, 560 }, { 1333, 777 } };

    for (const auto& [width, height] : sizes)
    {
        SCOPED_TRACE (::testing::Message() << width << " x " << height);
        const auto layout = layoutAt (editor, width, height);
        const auto unit = caption.getBounds().getUnion (fader.getBounds());

        EXPECT_TRUE (editor.getLocalBounds().contains (unit)) << unit.toString();
        EXPECT_FALSE (caption.getBounds().intersects (fader.getBounds()));
        EXPECT_GE (unit.getHeight(), 18);

        // Nothing laid out before it, panels included, shares a pixel with it.
        for (const auto& [name, bounds] : layout)
        {
            const auto isLookahead = name.rfind ("lookahead", 0) == 0;
            EXPECT_TRUE (isLookahead || ! bounds.intersects (unit)) << name << " " << bounds.toString() << " meets " << unit.toString();
        }

        // Nor do the footer's painted texts, at their drawn widths.
        const auto footerRow = juce::Rectangle<int> (0, height - 19, width, 16);
        const auto product = footerRow.withX (16).withWidth (widthOf (displayFont, Access::footerProductText()));
        const auto hostWidth = widthOf (displayFont, Access::footerHostText());
        const auto host = footerRow.withX (width - 16 - hostWidth).withWidth (hostWidth);
        EXPECT_FALSE (unit.intersects (product)) << product.toString();
        EXPECT_FALSE (unit.intersects (host)) << host.toString();

        // Under the pills it belongs with, ending where they end.
        EXPECT_GE (unit.getX(), layout.at ("knobPanel").getX());
        EXPECT_EQ (unit.getRight(), layout.at ("detectorButton").getRight());
        EXPECT_GE (unit.getY(), layout.at ("knobPanel").getBottom());

        // Readable: the caption whole at the label size, the widest value in the box, and
        // travel enough for the fader to be set by hand.
        EXPECT_GE (labelFont.getHeight(), 13.0f);
        EXPECT_LE (widthOf (labelFont, caption.getText()), caption.getWidth());
        EXPECT_EQ (caption.getText(), "LOOKAHEAD");
        EXPECT_EQ (fader.getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_LT (widthOf (labelFont, fader.getTextFromValue (20.0)), fader.getTextBoxWidth() - 4);
        EXPECT_GE (fader.getPositionOfValue (20.0) - fader.getPositionOfValue (0.0), 100.0f);
    }
}
