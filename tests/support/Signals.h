#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

/** Deterministic test material. */
namespace Signals
{
    /** Small xorshift generator: the same sequence on every platform. */
    struct Noise
    {
        std::uint32_t state;

        explicit Noise (std::uint32_t seed) : state (seed != 0 ? seed : 1u) {}

        /** Uniform in [-1, 1). */
        float next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    /** A few seconds of varied programme: quiet noise, loud bursts, sines and
        level steps, with different material in each channel (seed). */
    inline std::vector<float> programme (std::uint32_t seed, int length, double sampleRate)
    {
        Noise noise (seed);
        std::vector<float> out (static_cast<size_t> (length));
        const auto twoPi = 6.283185307179586;
        const auto sineHz = seed % 2 == 0 ? 220.0 : 97.0;

        for (int i = 0; i < length; ++i)
        {
            const auto t = static_cast<double> (i) / sampleRate;
            const auto section = static_cast<int> (t * 4.0) % 6;
            float v = 0.0f;

            switch (section)
            {
                case 0: v = 0.02f * noise.next(); break;                                            // quiet
                case 1: v = (static_cast<int> (t * 16.0) % 2 == 0 ? 0.9f : 0.05f) * noise.next(); break; // bursts
                case 2: v = static_cast<float> (0.7 * std::sin (twoPi * sineHz * t)); break;      // sine
                case 3: v = static_cast<int> (t * 8.0) % 2 == 0 ? 0.5f : 0.1f; break;              // steps (DC)
                case 4: v = static_cast<float> (0.3 * std::sin (twoPi * 40.0 * t)) + 0.1f * noise.next(); break; // lows
                default: v = 0.0f; break;                                                          // silence
            }

            out[static_cast<size_t> (i)] = v;
        }

        return out;
    }
}
