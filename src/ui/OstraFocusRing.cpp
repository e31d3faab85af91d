/*
 * Outlines one control by laying a component over its enlarged bounds. surround computes the area
 * once per call, in the parent's coordinates, and paint strokes whatever bounds that left.
 */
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

    auto area = control->getBounds().expanded (margin);

    // Inside the window, so a control at its edge (the language switch) keeps its whole ring.
    if (auto* parent = getParentComponent())
        area = area.getIntersection (parent->getLocalBounds());

    setBounds (area);
    setVisible (true);
    // False brings the ring forward without asking for keyboard focus, which must stay with the
    // control.
    toFront (false);
}

void OstraFocusRing::paint (juce::Graphics& g)
{
    g.setColour (Palette::accent);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (thickness * 0.5f), 6.0f, thickness);
}
