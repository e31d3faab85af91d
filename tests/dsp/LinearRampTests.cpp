#include "dsp/LinearRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    /** Drives a LinearRamp and the framework's smoother with the same targets and
        runs of values, and fails at the first value or state that differs. */
    void expectSameAsTheFrameworksSmoother (int rampSteps, float start, const std::vector<float>& targets,
                                            unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_int_distribution<int> runLength (1, 300);
        LinearRamp ramp;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> reference;
        ramp.reset (rampSteps);
        reference.reset (rampSteps);
        ramp.setCurrentAndTargetValue (start);
        reference.setCurrentAndTargetValue (start);
        std::vector<float> run;

        for (const auto target : targets)
        {
            ramp.setTargetValue (target);
            reference.setTargetValue (target);

            // Through the ramp and past its end, in runs of any length.
            for (int done = 0; done < rampSteps + 50;)
            {
                run.resize ((size_t) runLength (rng));
                ramp.fill (run.data(), (int) run.size());

                for (size_t i = 0; i < run.size(); ++i)
                {
                    const auto expected = reference.getNextValue();
                    ASSERT_TRUE (sameBits (run[i], expected))
                        << "value " << done + (int) i << " of the ramp from " << start << " to " << target << ": "
                        << run[i] << " against " << expected;
                }

                done += (int) run.size();
                ASSERT_TRUE (sameBits (ramp.getCurrentValue(), reference.getCurrentValue()));
                ASSERT_EQ (ramp.isSmoothing(), reference.isSmoothing());
            }
        }
    }
}

TEST (LinearRamp, fillsTheSameValuesAsTheFrameworksSmoother)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> trimDb (-24.0f, 12.0f);
    std::uniform_real_distribution<float> anything (-3.0f, 3.0f);
    std::vector<float> trims, flips, wide, tiny;

    for (int i = 0; i < 12; ++i)
    {
        trims.push_back (juce::Decibels::decibelsToGain (trimDb (rng)));
        flips.push_back ((float) (i % 2));
        wide.push_back (i % 4 == 0 ? 0.0f : anything (rng));
        tiny.push_back (1.0f + (float) (i % 3) * 1.0e-7f); // steps far below an ulp
    }

    // Steps of exactly one and a half ulps from an odd value: every addition is a tie.
    const auto ulpOfOne = std::ldexp (1.0f, -23);
    const std::vector<float> ties { 1.0f + 1501.0f * ulpOfOne, 1.0f + ulpOfOne };

    // Output trim at 44.1 and 192 kHz; the bypass crossfade from and to zero; both signs
    // and zero; steps that round away; ties; ramps of one, two and three steps.
    struct Case { int steps; float start; const std::vector<float>& targets; };
    const Case cases[] { { 2205, 1.0f, trims }, { 9600, 0.25f, trims }, { 960, 0.0f, flips },
                         { 3840, 1.0f, flips }, { 777, -1.5f, wide }, { 2400, 1.0f, tiny },
                         { 1000, 1.0f + ulpOfOne, ties },
                         { 1, 0.5f, wide }, { 2, 0.0f, flips }, { 3, 2.0f, wide } };
    unsigned seed = 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.steps << " steps from " << c.start);
        expectSameAsTheFrameworksSmoother (c.steps, c.start, c.targets, seed++);
    }
}

TEST (LinearRamp, aTargetChangedMidRampStartsAgainFromWhereItIs)
{
    LinearRamp ramp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> reference;
    ramp.reset (1000);
    reference.reset (1000);
    ramp.setCurrentAndTargetValue (0.3f);
    reference.setCurrentAndTargetValue (0.3f);
    std::vector<float> run (333);

    for (const auto target : { 1.7f, 1.7f, 0.02f, 0.02000001f, 0.9f })
    {
        ramp.setTargetValue (target);
        reference.setTargetValue (target);
        ramp.fill (run.data(), (int) run.size());

        for (const auto v : run)
            ASSERT_TRUE (sameBits (v, reference.getNextValue()));
    }
}
