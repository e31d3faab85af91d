#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A vertical column of sixteen 3-dB segments from -48 to 0 dBFS, accent, then
    yellow, then red towards the top. It only shows the last level written into
    it; it does no metering of its own. Message thread only. */
class OstraLadderMeter : public juce::Component
{
public:
    /** A meter at -100 dBFS; opaque, so its parent does not draw behind it. Message thread. */
    OstraLadderMeter();

    /** Draws the lit and unlit segments for `levelDb`. */
    void paint (juce::Graphics& g) override;

    /** Level to show in dBFS, any value; drawn clamped to -48..0. Written by the owner, who then repaints. */
    float levelDb = -100.0f;
};
