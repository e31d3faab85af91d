#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A slider whose value box shows the bare number, because the panel around it
    names the unit, while screen readers hear the value with its unit (" dB" gives
    "0.0 dB"). Otherwise it is a plain juce::Slider. Message thread only. */
class OstraFader : public juce::Slider
{
public:
    OstraFader() = default;

    /** Sets what screen readers hear after the value box's text, e.g. " dB". */
    void setSpokenSuffix (const juce::String& suffix) { spokenSuffix = suffix; }

    /** What screen readers hear after the value box's text. */
    const juce::String& getSpokenSuffix() const noexcept { return spokenSuffix; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::String spokenSuffix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstraFader)
};
