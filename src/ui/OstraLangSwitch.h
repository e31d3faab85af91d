#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The two-segment "EN" / "ES" switch for the hover-tip language. It never
    changes its own state: its owner sets `shownLanguage`, repaints it and
    handles its clicks. Message thread only. */
class OstraLangSwitch : public juce::Button
{
public:
    /** Creates the switch named `buttonName`; clicks do not toggle its state. */
    explicit OstraLangSwitch (const juce::String& buttonName);

    /** Draws the face with the segment of `shownLanguage` lit. */
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Language shown as selected: 0 English ("EN" lit), 1 Spanish ("ES" lit), anything else lights neither. */
    int shownLanguage = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstraLangSwitch)
};
