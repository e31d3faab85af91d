#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A rounded on/off switch showing its button text: dark when off, tinted with
    the accent and outlined in it when on. Message thread only. */
class OstraPillButton : public juce::Button
{
public:
    /** Creates the pill; `buttonName` is also its initial text, e.g. "AUTO REL". */
    explicit OstraPillButton (const juce::String& buttonName);

    /** Draws face, outline and text from the toggle state; hover lightens an off pill only. */
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstraPillButton)
};
