#include "PeerSignals.h"

#include <cmath>

/** Noise whose level moves every 100 ms between quiet and moderate, with a
    loud burst in every fifth section; the channels differ in seed and phase. */
static std::vector<float> programmeChannel (std::uint32_t seed, int sectionOffset, int length)
{
    Noise noise { seed };
    std::vector<float> out ((size_t) length);
    constexpr float levels[] { 0.02f, 0.1f, 0.05f, 0.9f, 0.3f, 0.005f, 0.2f, 0.7f };

    for (int i = 0; i < length; ++i)
    {
        const auto section = (i / 4800 + sectionOffset) % 8;
        out[(size_t) i] = noise.next() * levels[section];
    }

    return out;
}

/** Noise whose RMS level steps every 100 ms to a random level between -42
    and -12 dBFS, with a burst of -10 to -4 dBFS RMS (50 to 150 ms long) about
    once a second: mostly below the threshold, with short loud passages. */
static std::vector<float> burstsChannel (std::uint32_t seed, int length)
{
    Noise noise { seed };
    Noise plan { 0x2468aceu }; // shared by both channels: the bursts line up
    std::vector<float> out ((size_t) length);
    const auto uniformToRms = std::sqrt (3.0f); // uniform noise in [-1, 1) has an RMS of 1/sqrt(3)
    const auto gainFor = [&] (float dbRms) { return std::pow (10.0f, dbRms / 20.0f) * uniformToRms; };
    auto gain = 0.0f, burstGain = 0.0f;
    int burstLeft = 0;

    for (int i = 0; i < length; ++i)
    {
        if (i % 4800 == 0)
        {
            gain = gainFor (plan.between (-42.0f, -12.0f));

            if (burstLeft <= 0 && plan.between (0.0f, 1.0f) < 0.1f)
            {
                burstLeft = (int) plan.between (2400.0f, 7200.0f);
                burstGain = gainFor (plan.between (-10.0f, -4.0f));
            }
        }

        out[(size_t) i] = noise.next() * (burstLeft-- > 0 ? burstGain : gain);
    }

    return out;
}

Material programme (int length)
{
    return { "programme", programmeChannel (0x1234567u, 0, length), programmeChannel (0x7654321u, 3, length) };
}

Material bursts (int length)
{
    return { "bursts", burstsChannel (0x1357911u, length), burstsChannel (0x97531u, length) };
}

Material silence (int length)
{
    return { "silence", std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
}

