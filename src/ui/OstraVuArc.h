#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A half-circle VU scale from -36 to +3 dBFS with a needle. It only shows the
    last level written into it; it does no metering of its own. Message thread only. */
class OstraVuArc : public juce::Component
{
public:
    /** Draws plate, scale, needle, hub and the "VU" caption. */
    void paint (juce::Graphics& g) override;

    /** Level to show in dBFS, any value; drawn clamped to -36..+3. Written by the owner, who then repaints. */
    float levelDb = -100.0f;
};
