/*
 * Paints a two-part language switch and describes it to screen readers as a button with a
 * read-only text value. Both the painting and the spoken name derive from shownLanguage at the
 * moment they are asked for, so changing that field needs a repaint but no other update here. The
 * accessibility objects refer back to the switch and must not outlive it.
 */
#include "ui/OstraLangSwitch.h"

#include "ui/OstraLookAndFeel.h"
#include "ui/Palette.h"

namespace
{
    class ShownLanguage final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ShownLanguage (OstraLangSwitch& switchToRead) : langSwitch (switchToRead) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return langSwitch.getShownLanguageName(); }
        void setValueAsString (const juce::String&) override {}

    private:
        OstraLangSwitch& langSwitch;
    };

    class LangSwitchAccessibilityHandler final : public juce::AccessibilityHandler
    {
    public:
        explicit LangSwitchAccessibilityHandler (OstraLangSwitch& switchToWrap)
            : juce::AccessibilityHandler (switchToWrap, juce::AccessibilityRole::button,
                                          juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                  [&switchToWrap] { switchToWrap.triggerClick(); }),
                                          juce::AccessibilityHandler::Interfaces { std::make_unique<ShownLanguage> (switchToWrap) }),
              langSwitch (switchToWrap)
        {
        }

        juce::String getHelp() const override { return langSwitch.getTooltip(); }

    private:
        OstraLangSwitch& langSwitch;
    };
}

OstraLangSwitch::OstraLangSwitch (const juce::String& buttonName)
    : juce::Button (buttonName)
{
    setClickingTogglesState (false);
}

void OstraLangSwitch::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto faceW = static_cast<float> (juce::jmax (getWidth() - 2, 0));
    const auto faceH = static_cast<float> (juce::jmax (getHeight() - 2, 0));
    const auto face = juce::Rectangle<float> (1.0f, 1.0f, faceW, faceH);

    g.setColour (shouldDrawButtonAsHighlighted ? Palette::surface.brighter (0.15f) : Palette::surface);
    g.fillRoundedRectangle (face, 4.0f);

    // Under another look and feel the text falls back to the context's current font at height 12.
    g.setFont (OstraLookAndFeel::displayFontFor (*this, 13.0f, g.getCurrentFont().withHeight (12.0f)));

    // Each lit pad sits 1.5 px inside its half of the face. At a width of 62 the face is 60 wide
    // and half is 30, so the left pad spans x 2.5 to 29.5 and the right one 32.5 to 59.5. The jmax
    // calls keep tiny sizes from giving negative widths.
    const auto half = juce::jmin (faceW, faceW / 2.0f);
    const auto segmentH = juce::jmax (faceH - 3.0f, 0.0f);
    const auto lit = Palette::accentBright.withAlpha (0.22f);

    if (shownLanguage == 0)
    {
        g.setColour (lit);
        g.fillRoundedRectangle (2.5f, 2.5f, juce::jmax (half - 3.0f, 0.0f), segmentH, 3.0f);
    }

    g.setColour (shownLanguage == 0 ? Palette::accentBright : Palette::muted);
    g.drawText ("EN", juce::Rectangle<float> (1.0f, 1.0f, half, faceH), juce::Justification::centred, true);

    if (shownLanguage == 1)
    {
        g.setColour (lit);
        g.fillRoundedRectangle (half + 2.5f, 2.5f, juce::jmax (faceW - half - 3.0f, 0.0f), segmentH, 3.0f);
    }

    g.setColour (shownLanguage == 1 ? Palette::accentBright : Palette::muted);
    g.drawText ("ES", juce::Rectangle<float> (half + 1.0f, 1.0f, faceW - half, faceH), juce::Justification::centred, true);

    g.setColour (Palette::muted.withAlpha (0.55f));
    g.drawRoundedRectangle (face, 4.0f, 1.0f);
}

juce::String OstraLangSwitch::getShownLanguageName() const
{
    if (shownLanguage == 0)
        return "English";

    // The bytes c3 b1 are the UTF-8 form of ñ, so the literal must be read with fromUTF8;
    // juce::String expects plain ASCII from a bare char literal.
    if (shownLanguage == 1)
        return juce::String::fromUTF8 ("Espa\xc3\xb1ol");

    return {};
}

std::unique_ptr<juce::AccessibilityHandler> OstraLangSwitch::createAccessibilityHandler()
{
    return std::make_unique<LangSwitchAccessibilityHandler> (*this);
}
