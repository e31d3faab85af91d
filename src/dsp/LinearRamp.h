#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The framework's linear smoother, which can also hand out a run of its next
    values at once: each exactly what getNextValue would have returned, and the
    ramp left where those calls would leave it.

    getNextValue adds the step to the value one sample after another, so a ramp
    costs a chain of additions as long as the block. Within one binade every one
    of those additions rounds by the same amount, so there the values are a
    straight line of the rounded step and are written across vectors; the
    additions that cross into another binade, or could round a tie, are done one
    by one. */
class LinearRamp : public juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>
{
public:
    /** The framework's setTargetValue; also keeps the step it starts a ramp with. */
    void setTargetValue (float newValue) noexcept;

    /** The next numValues values into out. Audio thread. */
    void fill (float* out, int numValues) noexcept;

private:
    using Base = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Up to maxSteps values from value on that each add step, at least one. */
    static int fillLine (float value, float step, float* out, int maxSteps) noexcept;

    float rampStep = 0.0f;
};
