#include "DemoClip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double stepSeconds = 60.0 / 172.0 / 4.0; // sixteenths at 172 BPM
    constexpr int stepsPerBar = 16;

    /** xorshift: identical noise everywhere, unlike std::rand. */
    struct Noise
    {
        std::uint32_t state;

        explicit Noise (std::uint32_t seed) : state (seed * 2654435761u + 1u) {}

        double next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<double> (state >> 8) / 8388608.0 - 1.0;
        }
    };

    struct Frame
    {
        double left = 0.0;
        double right = 0.0;
    };

    class Mixdown
    {
    public:
        explicit Mixdown (int length) : left (static_cast<size_t> (length)), right (static_cast<size_t> (length)) {}

        /** Adds voice(t) for `seconds` from `step`, where t is the time since the voice started. */
        template <typename Voice>
        void add (double step, double seconds, Voice&& voice)
        {
            const auto start = static_cast<int> (std::lround (step * stepSeconds * DemoClip::sampleRate));
            const auto length = static_cast<int> (seconds * DemoClip::sampleRate);
            const auto end = std::min (start + length, static_cast<int> (left.size()));

            for (int i = start; i < end; ++i)
            {
                const auto frame = voice (static_cast<double> (i - start) / DemoClip::sampleRate);
                left[static_cast<size_t> (i)] += frame.left;
                right[static_cast<size_t> (i)] += frame.right;
            }
        }

        juce::AudioBuffer<float> toBuffer (double peakGain) const
        {
            double peak = 1.0e-12;

            for (size_t i = 0; i < left.size(); ++i)
                peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });

            const auto scale = peakGain / peak;
            juce::AudioBuffer<float> buffer (DemoClip::numChannels, static_cast<int> (left.size()));

            for (size_t i = 0; i < left.size(); ++i)
            {
                buffer.setSample (0, static_cast<int> (i), static_cast<float> (left[i] * scale));
                buffer.setSample (1, static_cast<int> (i), static_cast<float> (right[i] * scale));
            }

            return buffer;
        }

    private:
        std::vector<double> left, right;
    };

    Frame kick (double t)
    {
        // A pitch drop from about 170 Hz to 48 Hz: the integral of the falling frequency.
        const auto phase = twoPi * (48.0 * t + 120.0 * 0.035 * (1.0 - std::exp (-t / 0.035)));
        const auto fadeIn = std::min (1.0, t / 0.001);
        const auto v = 0.95 * fadeIn * std::exp (-t / 0.28) * std::sin (phase);
        return { v, v };
    }

    /** Snare: a short tone plus high-passed noise, a little left of centre. */
    auto snare (std::uint32_t seed)
    {
        return [noise = Noise (seed), previous = 0.0] (double t) mutable
        {
            const auto n = noise.next();
            const auto bright = n - previous;
            previous = n;
            const auto v = 0.45 * std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.05)
                         + 0.5 * bright * std::exp (-t / 0.09);
            return Frame { 0.7 * v, 0.56 * v };
        };
    }

    /** Hi-hat: twice-differenced noise, closed or open, a little right of centre. */
    auto hat (std::uint32_t seed, double gain, double decaySeconds)
    {
        return [noise = Noise (seed), p1 = 0.0, p2 = 0.0, gain, decaySeconds] (double t) mutable
        {
            const auto n = noise.next();
            const auto d1 = n - p1;
            const auto d2 = d1 - p2;
            p1 = n;
            p2 = d1;
            const auto v = gain * 0.5 * d2 * std::exp (-t / decaySeconds);
            return Frame { 0.75 * v, v };
        };
    }

    /** Bass: a sub sine under a band-limited saw, detuned apart in the two channels. */
    auto bass (double hz, double velocity, double seconds)
    {
        return [hz, velocity, seconds] (double t)
        {
            const auto attack = std::min (1.0, t / 0.004);
            const auto releaseStart = seconds - 0.02;
            const auto release = t > releaseStart ? std::max (0.0, 1.0 - (t - releaseStart) / 0.02) : 1.0;
            const auto body = 0.7 + 0.3 * std::exp (-t / 0.15);
            const auto envelope = velocity * attack * release * body;

            auto voice = [t] (double f)
            {
                double saw = 0.0;
                for (int k = 1; k <= 5; ++k)
                    saw += std::sin (twoPi * k * f * t) / k;
                return 0.6 * std::sin (twoPi * f * t) + 0.35 * saw;
            };

            return Frame { envelope * voice (hz * 1.002), envelope * voice (hz * 0.998) };
        };
    }

    struct BassNote
    {
        int step;
        int semitone;
        int lengthSteps;
        double velocity;
    };

    constexpr std::array<BassNote, 6> bassLine { { { 0, 0, 3, 1.0 }, { 3, 0, 2, 0.5 }, { 6, 3, 2, 0.7 },
                                                   { 8, 5, 2, 0.6 }, { 10, 7, 3, 1.0 }, { 14, 5, 2, 0.5 } } };

    enum class Section
    {
        intro,
        full,
        swell
    };

    Section sectionOf (int bar)
    {
        if (bar == 0)
            return Section::intro;

        return bar == 4 ? Section::swell : Section::full;
    }
}

juce::AudioBuffer<float> DemoClip::synthesise()
{
    const auto length = static_cast<int> (sampleRate * lengthSeconds);
    const auto totalSteps = static_cast<int> (lengthSeconds / stepSeconds) + 1;
    Mixdown mix (length);
    std::uint32_t seed = 1;

    for (int bar = 0; bar * stepsPerBar < totalSteps; ++bar)
    {
        const auto section = sectionOf (bar);
        const auto first = bar * stepsPerBar;

        for (int step = 0; step < stepsPerBar; ++step)
        {
            const auto at = static_cast<double> (first + step);
            const auto drums = section == Section::full;
            const auto hatGain = section == Section::intro ? 0.4 : 1.0;

            if (drums && (step == 0 || step == 10))
                mix.add (at, 0.4, kick);

            if (drums && (step == 4 || step == 12))
                mix.add (at, 0.3, snare (seed++));

            if (step == 14 && section != Section::intro)
                mix.add (at, 0.2, hat (seed++, 0.18, 0.08));
            else if (step % 2 == 0 || drums)
                mix.add (at, 0.06, hat (seed++, hatGain * (step % 2 == 0 ? 0.22 : 0.1), 0.012));
        }

        for (const auto& note : bassLine)
        {
            // Quiet under the intro, rising through the swell, accented elsewhere.
            const auto sectionGain = section == Section::intro ? 0.05
                                   : section == Section::swell ? 0.1 + 0.9 * note.step / stepsPerBar
                                   : 0.45;
            const auto seconds = note.lengthSteps * stepSeconds;
            const auto hz = 41.2034 * std::pow (2.0, note.semitone / 12.0); // from E1
            mix.add (first + note.step, seconds, bass (hz, sectionGain * note.velocity, seconds));
        }
    }

    return mix.toBuffer (std::pow (10.0, -0.5 / 20.0));
}
