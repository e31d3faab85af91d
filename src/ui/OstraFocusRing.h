#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The keyboard-focus mark: an outline in the main accent tone just outside one
    control. Hidden until asked to surround a control; it takes no clicks and is
    left out of the accessibility tree, since screen readers track the focus
    themselves. Message thread only. */
class OstraFocusRing : public juce::Component
{
public:
    /** A hidden ring. */
    OstraFocusRing();

    /** Shows the ring around `control`, which must share the ring's parent, and keeps it
        in front of the other children; the ring stays inside the parent. Null hides it.
        Call again when `control` moves. */
    void surround (juce::Component* control);

    /** The control the ring surrounds, null while hidden. */
    juce::Component* getSurrounded() const noexcept { return surrounded.getComponent(); }

    /** The outline, inset by half its thickness so it stays inside the bounds. */
    void paint (juce::Graphics& g) override;

    /** How far the ring sits outside the control's bounds, pixels. */
    static constexpr int margin = 4;

    /** Stroke thickness, pixels. */
    static constexpr float thickness = 2.0f;

private:
    juce::Component::SafePointer<juce::Component> surrounded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstraFocusRing)
};
