#include "ui/OstraFocusRing.h"

#include "ui/Palette.h"

OstraFocusRing::OstraFocusRing()
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAccessible (false);
    setVisible (false);
}

void OstraFocusRing::surround (juce::Component* control)
{
    surrounded = control;

    if (control == nullptr)
    {
        setVisible (false);
        return;
    }

    setBounds (control->getBounds().expanded (margin));
    setVisible (true);
    toFront (false);
}

void OstraFocusRing::paint (juce::Graphics& g)
{
    g.setColour (Palette::accent);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (thickness * 0.5f), 6.0f, thickness);
}
