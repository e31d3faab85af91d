#include "ui/UiTestSupport.h"

#include "ui/OstraLangSwitch.h"
#include "ui/OstraLookAndFeel.h"
#include "ui/OstraPillButton.h"

#include <string>

namespace
{
    const auto liftedSurface = juce::Colour (0xff2c2e36u);

    // A 100 x 28 pill has its face at (1, 1, 98, 26); pixel (3, 14) is face only and
    // pixel (0, 14) sees only the outer part of the outline stroke.
    juce::Image paintPill (OstraPillButton& pill, bool highlighted, bool down)
    {
        pill.setBounds (0, 0, 100, 28);
        auto image = uitest::blankImage (100, 28);
        juce::Graphics g (image);
        pill.paintButton (g, highlighted, down);
        return image;
    }

    juce::Image paintSwitch (OstraLangSwitch& langSwitch, bool highlighted)
    {
        langSwitch.setBounds (0, 0, 60, 17);
        auto image = uitest::blankImage (60, 17);
        juce::Graphics g (image);
        langSwitch.paintButton (g, highlighted, false);
        return image;
    }
}

class UiSwitches : public uitest::AccentGuard
{
};

TEST_F (UiSwitches, PillShowsOffHoverPressedAndOnStates)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    OstraPillButton pill { "AUTO REL" };
    pill.setLookAndFeel (&lookAndFeel);

    struct Case
    {
        const char* name;
        bool on, highlighted, down;
        juce::Colour face;
        juce::Colour outline;
        int outlineAlpha;   // half of a 1-px stroke at alpha 0.55 or 1, or 0.8 of the 1.6-px stroke
        juce::Colour text;
    };

    const auto bright = Palette::accentBright;
    const auto tint = bright.withAlpha (static_cast<juce::uint8> (41));

    const Case cases[] {
        { "off",            false, false, false, Palette::surface, Palette::muted, 70,  Palette::text },
        { "off, hovered",   false, true,  false, liftedSurface,    Palette::muted, 70,  Palette::text },
        { "off, pressed",   false, true,  true,  liftedSurface,    Palette::muted, 128, Palette::text },
        { "on",             true,  false, false, tint,             bright,         204, bright },
        { "on, hovered",    true,  true,  false, tint,             bright,         204, bright },
        { "on, pressed",    true,  true,  true,  tint,             bright,         204, bright },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pill.setToggleState (c.on, juce::dontSendNotification);
        const auto image = paintPill (pill, c.highlighted, c.down);

        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (3, 14), c.face, 4));

        const auto edge = image.getPixelAt (0, 14);
        EXPECT_NEAR (edge.getAlpha(), c.outlineAlpha, 14);
        EXPECT_TRUE (uitest::rgbNear (edge, c.outline, 8));

        const auto textArea = juce::Rectangle<int> (10, 4, 80, 20);
        const auto otherText = c.on ? Palette::text : bright;
        EXPECT_GE (uitest::countPixelsNear (image, textArea, c.text, 40), 4);
        EXPECT_EQ (uitest::countPixelsNear (image, textArea, otherText, 40), 0);
    }

    pill.setLookAndFeel (nullptr);
}

TEST_F (UiSwitches, LanguageSwitchLightsOnlyTheShownLanguage)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    OstraLangSwitch langSwitch { "language" };
    langSwitch.setLookAndFeel (&lookAndFeel);

    struct Case
    {
        int shownLanguage;
        bool highlighted;
        bool enLit, esLit;
    };

    const Case cases[] {
        { 0, false, true, false },
        { 1, false, false, true },
        { 2, false, false, false },    // no such language: neither half lights
        { -1, true, false, false },
        { 1, true, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("shownLanguage " + std::to_string (c.shownLanguage) + (c.highlighted ? ", hovered" : ""));
        langSwitch.shownLanguage = c.shownLanguage;
        const auto image = paintSwitch (langSwitch, c.highlighted);
        const auto face = c.highlighted ? liftedSurface : Palette::surface;
        const auto lit = face.overlaidWith (Palette::accentBright.withAlpha (0.22f));

        // (4, 8) and (33, 8) lie inside the segment highlights, clear of the labels;
        // (30, 8) is the face between the two segments.
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (4, 8), c.enLit ? lit : face, 3));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (33, 8), c.esLit ? lit : face, 3));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (30, 8), face, 1));

        const auto enText = juce::Rectangle<int> (2, 2, 28, 13);
        const auto esText = juce::Rectangle<int> (31, 2, 28, 13);
        EXPECT_GE (uitest::countPixelsNear (image, enText, c.enLit ? Palette::accentBright : Palette::muted, 40), 2);
        EXPECT_EQ (uitest::countPixelsNear (image, enText, c.enLit ? Palette::muted : Palette::accentBright, 40), 0);
        EXPECT_GE (uitest::countPixelsNear (image, esText, c.esLit ? Palette::accentBright : Palette::muted, 40), 2);
        EXPECT_EQ (uitest::countPixelsNear (image, esText, c.esLit ? Palette::muted : Palette::accentBright, 40), 0);
    }

    langSwitch.setLookAndFeel (nullptr);
}

TEST_F (UiSwitches, LanguageSwitchLeavesItsStateToItsOwner)
{
    OstraLangSwitch langSwitch { "language" };

    EXPECT_EQ (langSwitch.getName(), "language");
    EXPECT_FALSE (langSwitch.getClickingTogglesState());
    EXPECT_EQ (langSwitch.shownLanguage, 0);
}
