#include "ui/OstraPillButton.h"

#include "ui/OstraLookAndFeel.h"
#include "ui/Palette.h"

OstraPillButton::OstraPillButton (const juce::String& buttonName)
    : juce::Button (buttonName)
{
}

void OstraPillButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto on = getToggleState();
    const auto faceW = static_cast<float> (juce::jmax (getWidth() - 2, 0));
    const auto faceH = static_cast<float> (juce::jmax (getHeight() - 2, 0));
    const auto face = juce::Rectangle<float> (1.0f, 1.0f, faceW, faceH);

    if (on)
        g.setColour (Palette::accentBright.withAlpha (0.16f));
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (Palette::surface.brighter (0.15f));
    else
        g.setColour (Palette::surface);

    g.fillRoundedRectangle (face, 5.0f);

    if (on)
    {
        g.setColour (Palette::accentBright);
        g.drawRoundedRectangle (face, 5.0f, 1.6f);
    }
    else
    {
        g.setColour (Palette::muted.withAlpha (shouldDrawButtonAsDown ? 1.0f : 0.55f));
        g.drawRoundedRectangle (face, 5.0f, 1.0f);
    }

    g.setFont (OstraLookAndFeel::displayFontFor (*this, 15.0f, g.getCurrentFont().withHeight (15.0f)));
    g.setColour (on ? Palette::accentBright : Palette::text);
    g.drawText (getButtonText(), juce::Rectangle<float> (5.0f, 1.0f, juce::jmax (faceW - 8.0f, 0.0f), faceH),
                juce::Justification::centred, true);
}
