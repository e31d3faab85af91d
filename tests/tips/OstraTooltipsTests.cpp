#include "tips/OstraTooltips.h"
#include "tips/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace
{
    using OstraTooltipsTest = tipstest::TempHome;

    const juce::String switchEnglish { "Language of these hover tips: English / Spanish" };
    const juce::String switchSpanish { juce::String::fromUTF8 ("Idioma de estos textos de ayuda: ingl\xc3\xa9s / espa\xc3\xb1ol") };

    /** A parent with two registered controls, one without a Spanish text. */
    struct TipsFixture
    {
        juce::Component parent;
        juce::Slider knob;
        juce::ToggleButton toggle;
        OstraTooltips tips { parent };

        TipsFixture()
        {
            tips.add (knob, "Knob tip", juce::String::fromUTF8 ("Perilla se\xc3\xb1" "al"));
            tips.add (toggle, "Toggle tip", {});
        }

        void click() { tips.getLangSwitch().onClick(); }

        void expectLanguage (int language)
        {
            const auto spanish = language == 1;
            EXPECT_EQ (tips.getLanguage(), language);
            EXPECT_EQ (tips.getLangSwitch().shownLanguage, language);
            EXPECT_EQ (tips.getLangSwitch().getTooltip(), spanish ? switchSpanish : switchEnglish);
            EXPECT_EQ (knob.getTooltip(), spanish ? juce::String::fromUTF8 ("Perilla se\xc3\xb1" "al") : juce::String ("Knob tip"));
            EXPECT_EQ (toggle.getTooltip(), "Toggle tip");
        }
    };
}

TEST_F (OstraTooltipsTest, StartsInEnglishWithoutASettingsFile)
{
    TipsFixture f;
    f.expectLanguage (0);
    EXPECT_FALSE (expectedSettingsFile().exists());
}

TEST_F (OstraTooltipsTest, StartsInSpanishWhenTheFileAsksForIt)
{
    writeSettings ("tooltips=es\r\n");
    TipsFixture f;
    f.expectLanguage (1);
}

TEST_F (OstraTooltipsTest, EachClickFlipsEveryTipAndRewritesTheFile)
{
    TipsFixture f;

    f.click();
    f.expectLanguage (1);
    EXPECT_EQ (settingsBytes(), "tooltips=es\r\n");

    f.click();
    f.expectLanguage (0);
    EXPECT_EQ (settingsBytes(), "tooltips=en\r\n");
}

TEST_F (OstraTooltipsTest, AClickRewritesAFileThatHeldOtherLines)
{
    writeSettings ("theme=dark\r\nscale=2\r\n");
    TipsFixture f;
    f.expectLanguage (0);

    f.click();
    EXPECT_EQ (settingsBytes(), "tooltips=es\r\n");
}

TEST_F (OstraTooltipsTest, ARegistrationAfterAFlipGetsTheCurrentLanguage)
{
    TipsFixture f;
    f.click();

    juce::Slider late;
    f.tips.add (late, "Late", "Tarde");
    EXPECT_EQ (late.getTooltip(), "Tarde");
    EXPECT_EQ (f.tips.getEntries().size(), 4u);
    EXPECT_EQ (f.tips.getEntries().back().english, "Late");
}

TEST_F (OstraTooltipsTest, TheTipWindowLivesInTheParentAndTheSwitchIsLeftToIt)
{
    TipsFixture f;
    ASSERT_EQ (f.parent.getNumChildComponents(), 1);
    EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (f.parent.getChildComponent (0)), nullptr);
    EXPECT_FALSE (f.parent.getChildComponent (0)->isVisible());
    EXPECT_EQ (f.tips.getLangSwitch().getParentComponent(), nullptr);
    EXPECT_EQ (f.tips.getLangSwitch().getName(), "language");
    EXPECT_FALSE (f.tips.getLangSwitch().getClickingTogglesState());
}
