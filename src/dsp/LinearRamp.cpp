#include "dsp/LinearRamp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
    /** Runs shorter than this go one addition at a time: the line's set-up costs
        more than it saves on them. */
    constexpr int shortestLine = 96;
}

void LinearRamp::setTargetValue (float newValue) noexcept
{
    const auto before = target;
    Base::setTargetValue (newValue);

    // A new ramp, by the same expression as the framework's step.
    if (std::bit_cast<std::uint32_t> (before) != std::bit_cast<std::uint32_t> (target) && countdown > 0)
        rampStep = (target - currentValue) / (float) countdown;
}

void LinearRamp::fill (float* out, int numValues) noexcept
{
    // In locals: a store to out might otherwise be a store to the members, and every
    // addition would wait for memory.
    auto value = currentValue;
    auto left = countdown;
    int i = 0;

    while (i < numValues && left > 0)
    {
        // The last step of a ramp lands on the target; the ones before add the step.
        const auto adding = std::min (numValues - i, left - 1);

        if (adding >= shortestLine)
        {
            const auto n = fillLine (value, rampStep, out + i, adding);
            value = out[i + n - 1];
            i += n;
            left -= n;
            continue;
        }

        for (int k = 0; k < adding; ++k)
        {
            value += rampStep;
            out[i++] = value;
        }

        left -= adding;

        if (i < numValues)
        {
            left = 0;
            value = target;
            out[i++] = target;
        }
    }

    std::fill (out + i, out + numValues, target);
    currentValue = value;
    countdown = left;
}

int LinearRamp::fillLine (float value, float step, float* out, int maxSteps) noexcept
{
    const auto oneStep = [&]
    {
        out[0] = value + step;
        return 1;
    };

    // The binade [low, high) of |value|, with spacing ulp; in there value + step rounds
    // to value + q, q the step rounded to a whole number of ulps, unless it is a tie.
    // Normal values with room for the ulp and the binade above only.
    const auto exponent = (std::bit_cast<std::uint32_t> (value) >> 23) & 0xffu;

    if (exponent <= 23 || exponent >= 254 || ! std::isfinite (step))
        return oneStep();

    const auto low = (double) std::bit_cast<float> (exponent << 23);
    const auto high = (double) std::bit_cast<float> ((exponent + 1) << 23);
    const auto ulp = (double) std::bit_cast<float> ((exponent - 23) << 23);
    // 1 / ulp, a power of two, from its bits rather than by a division.
    const auto inverseUlp = std::bit_cast<double> (static_cast<std::uint64_t> (1023 + 150 - exponent) << 52);
    const auto ulps = (double) step * inverseUlp;

    // Whole multiples of q up to maxSteps must stay exact in a float.
    if (! (std::abs (ulps) * maxSteps < 16777216.0))
        return oneStep();

    constexpr auto roundingShift = 6755399441055744.0; // 1.5 * 2^52: rounds to a whole number, ties to even
    const auto rounded = (ulps + roundingShift) - roundingShift;

    if (juce::exactlyEqual (std::abs (ulps - rounded), 0.5))
        return oneStep();

    const auto q = (float) (rounded * ulp);

    // Step k (from 0) reads x_k = value + k q + step, which must stay inside the binade by more
    // than an ulp; it moves by q each step, so the run ends before it would leave (the count is
    // rounded down, and the margin covers the division's rounding).
    const auto sign = value < 0.0f ? -1.0 : 1.0;
    const auto x0 = sign * ((double) value + (double) step);
    const auto drift = sign * (double) q;

    if (! (x0 >= low + ulp && x0 < high - ulp))
        return oneStep();

    auto steps = maxSteps;

    // Both rooms are positive here, so truncating rounds down.
    if (drift > 0.0)
        steps = (int) std::min ((double) maxSteps, (high - ulp - x0) / drift);
    else if (drift < 0.0)
        steps = (int) std::min ((double) maxSteps, (x0 - low - ulp) / -drift);

    steps = std::max (1, steps);

    // Every value is a point of the binade's grid, so k q and value + k q are exact.
    for (int k = 0; k < steps; ++k)
        out[k] = value + (float) (k + 1) * q;

    return steps;
}
