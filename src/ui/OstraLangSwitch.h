#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The two-segment "EN" / "ES" switch for the hover-tip language. It never
    changes its own state: its owner sets `shownLanguage`, repaints it and
    handles its clicks. Screen readers find a button whose value is the language
    shown, in that language's own name ("English", "Español"), and whose help is
    its hover tip. Message thread only. */
class OstraLangSwitch : public juce::Button
{
public:
    /** Creates the switch named `buttonName`; clicks do not toggle its state. */
    explicit OstraLangSwitch (const juce::String& buttonName);

    /** Draws the face with the segment of `shownLanguage` lit. */
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Language shown as selected: 0 English ("EN" lit), 1 Spanish ("ES" lit), anything else lights neither. */
    int shownLanguage = 0;

    /** What screen readers hear as the switch's value: "English", "Español", or nothing for neither. */
    juce::String getShownLanguageName() const;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstraLangSwitch)
};
