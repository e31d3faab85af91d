#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// The material the peers are timed on: the same samples on every machine and run.

/** Stereo test material, one vector per channel. */
struct Material
{
    juce::String name;
    std::vector<float> left, right;

    int length() const noexcept { return (int) left.size(); }
};

/** Xorshift noise: the same sequence on every machine and every run. */
struct Noise
{
    std::uint32_t state;

    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    }

    /** Uniform in [lo, hi). */
    float between (float lo, float hi) noexcept { return lo + (hi - lo) * 0.5f * (next() + 1.0f); }
};

/** Noise whose level moves every 100 ms between quiet and moderate, with a
    loud burst in every fifth section. */
Material programme (int length);

/** Mostly below the threshold, with short loud passages about once a second. */
Material bursts (int length);

/** Digital silence. */
Material silence (int length);
