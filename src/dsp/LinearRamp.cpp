#include "dsp/LinearRamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void LinearRamp::setTargetValue (float newValue) noexcept
{
    const auto before = target;
    Base::setTargetValue (newValue);

    // A new ramp, by the same expression as the framework's step.
    if (std::memcmp (&before, &target, sizeof before) != 0 && countdown > 0)
        rampStep = (target - currentValue) / (float) countdown;
}

void LinearRamp::fill (float* out, int numValues) noexcept
{
    for (int i = 0; i < numValues;)
    {
        if (countdown <= 0)
        {
            std::fill (out + i, out + numValues, target);
            return;
        }

        // The last step of a ramp lands on the target; the ones before add the step.
        if (countdown == 1)
        {
            countdown = 0;
            currentValue = target;
            out[i++] = target;
            continue;
        }

        const auto steps = fillSteps (out + i, std::min (numValues - i, countdown - 1));
        countdown -= steps;
        i += steps;
    }
}

int LinearRamp::fillSteps (float* out, int maxSteps) noexcept
{
    const auto value = currentValue;
    const auto by = rampStep;
    const auto oneByOne = [&]
    {
        currentValue += by;
        out[0] = currentValue;
        return 1;
    };

    if (! std::isnormal (value) || ! std::isfinite (by))
        return oneByOne();

    // The binade [low, high) of |value|, with spacing ulp; in there value + step rounds
    // to value + q, q the step rounded to a whole number of ulps, unless it is a tie.
    int exponent = 0;
    std::frexp (std::abs (value), &exponent);
    const auto high = std::ldexp (1.0, exponent);
    const auto low = 0.5 * high;
    const auto ulp = std::ldexp (1.0, exponent - 24);
    const auto ulps = (double) by / ulp;
    const auto rounded = std::nearbyint (ulps);

    if (juce::exactlyEqual (std::abs (ulps - rounded), 0.5) || std::abs (rounded) * maxSteps >= 16777216.0)
        return oneByOne();

    const auto q = (float) (rounded * ulp);
    const auto sign = value < 0.0f ? -1.0 : 1.0;

    // Step k (from 0) reads value + k q + step, which must stay inside the binade by
    // more than an ulp; it moves one way only, so both ends of the run decide.
    const auto inside = [&] (int k)
    {
        const auto x = sign * ((double) value + (double) k * (double) q + (double) by);
        return x >= low + ulp && x < high - ulp;
    };

    auto steps = maxSteps;

    if (! inside (0))
        return oneByOne();

    if (! inside (steps - 1))
    {
        // The first step that leaves, found by halving: steps - 1 leaves, 0 does not.
        int stays = 0, leaves = steps - 1;

        while (leaves - stays > 1)
        {
            const auto mid = (stays + leaves) / 2;
            (inside (mid) ? stays : leaves) = mid;
        }

        steps = leaves;
    }

    // Every value is a point of the binade's grid, so k q and value + k q are exact.
    for (int k = 0; k < steps; ++k)
        out[k] = value + (float) (k + 1) * q;

    currentValue = out[steps - 1];
    return steps;
}
