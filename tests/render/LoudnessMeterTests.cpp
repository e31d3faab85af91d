#include "LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    /** One stretch of a test signal: a sine on every channel. */
    struct Segment
    {
        double frequency, levelDbfs, seconds, phase = 0.0;
    };

    LoudnessFigures measure (const std::vector<Segment>& segments, int numChannels, double sampleRate = 48000.0,
                             int blockSize = 1000)
    {
        LoudnessMeter meter (numChannels, sampleRate);
        EXPECT_TRUE (meter.isValid());
        juce::AudioBuffer<float> block (numChannels, blockSize);

        for (const auto& segment : segments)
        {
            const auto amplitude = std::pow (10.0, segment.levelDbfs / 20.0);
            const auto length = static_cast<juce::int64> (segment.seconds * sampleRate);

            for (juce::int64 start = 0; start < length; start += blockSize)
            {
                const auto n = static_cast<int> (std::min<juce::int64> (blockSize, length - start));

                for (int i = 0; i < n; ++i)
                {
                    const auto t = static_cast<double> (start + i) / sampleRate;
                    const auto v = static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * segment.frequency * t
                                                                             + segment.phase));

                    for (int ch = 0; ch < numChannels; ++ch)
                        block.setSample (ch, i, v);
                }

                meter.add (block, n);
            }
        }

        return meter.figures();
    }
}

// Expectations from the EBU's loudness conformance material (Tech 3341 and 3342):
// levels are per channel, the tolerance is 0.1 LU for loudness and 1 LU for range.
TEST (LoudnessMeter, meetsTheEbuConformanceCases)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> signal;
        double integrated, momentaryMax, shortTermMax;
    };

    const Case cases[] {
        { "1 kHz at -23 dBFS, 20 s", { { 1000.0, -23.0, 20.0 } }, -23.0, -23.0, -23.0 },
        { "1 kHz at -33 dBFS, 20 s", { { 1000.0, -33.0, 20.0 } }, -33.0, -33.0, -33.0 },
        // The quiet ends fall under the relative gate.
        { "-36 / -23 / -36 dBFS, 10 / 60 / 10 s", { { 1000.0, -36.0, 10.0 }, { 1000.0, -23.0, 60.0 }, { 1000.0, -36.0, 10.0 } },
          -23.0, -23.0, -23.0 },
        // The absolute gate at -70 LUFS drops the near-silence.
        { "-72 / -36 / -72 dBFS with a -23 dBFS middle", { { 1000.0, -72.0, 10.0 }, { 1000.0, -36.0, 10.0 }, { 1000.0, -23.0, 60.0 },
                                                          { 1000.0, -36.0, 10.0 }, { 1000.0, -72.0, 10.0 } },
          -23.0, -23.0, -23.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto figures = measure (c.signal, 2);
        EXPECT_NEAR (figures.integratedLufs, c.integrated, 0.1);
        EXPECT_NEAR (figures.maxMomentaryLufs, c.momentaryMax, 0.1);
        EXPECT_NEAR (figures.maxShortTermLufs, c.shortTermMax, 0.1);
    }
}

TEST (LoudnessMeter, readsTheLoudnessRangeOfTheEbuCases)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> signal;
        double range;
    };

    const Case cases[] {
        { "-20 then -30 dBFS, 20 s each", { { 1000.0, -20.0, 20.0 }, { 1000.0, -30.0, 20.0 } }, 10.0 },
        { "-20 then -15 dBFS, 20 s each", { { 1000.0, -20.0, 20.0 }, { 1000.0, -15.0, 20.0 } }, 5.0 },
        { "-40 then -20 dBFS, 20 s each", { { 1000.0, -40.0, 20.0 }, { 1000.0, -20.0, 20.0 } }, 20.0 },
        { "steady -23 dBFS", { { 1000.0, -23.0, 30.0 } }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (measure (c.signal, 2).rangeLu, c.range, 1.0);
    }
}

TEST (LoudnessMeter, findsTruePeaksBetweenSamples)
{
    // A quarter of the sample rate, 45 degrees off: every sample lands at 0.707
    // of the crest, which lies between them.
    const auto between = measure ({ { 12000.0, -6.0, 2.0, juce::MathConstants<double>::pi / 4.0 } }, 2);
    const auto samplePeak = -6.0 + 20.0 * std::log10 (std::sqrt (0.5));
    EXPECT_GT (between.truePeakDb, samplePeak + 2.0);
    EXPECT_NEAR (between.truePeakDb, -6.0, 0.6);

    // A slow sine's samples reach its crest: the true peak is the sample peak.
    const auto onSamples = measure ({ { 997.0, -6.0, 2.0 } }, 2);
    EXPECT_NEAR (onSamples.truePeakDb, -6.0, 0.1);
}

TEST (LoudnessMeter, hasNoFiguresForSilenceAndCountsMonoOnce)
{
    const auto silence = measure ({ { 1000.0, -INFINITY, 5.0 } }, 2);
    EXPECT_TRUE (std::isinf (silence.integratedLufs) && silence.integratedLufs < 0.0);
    EXPECT_TRUE (std::isinf (silence.maxMomentaryLufs) && silence.maxMomentaryLufs < 0.0);
    EXPECT_FALSE (std::isfinite (silence.rangeLu));
    EXPECT_FALSE (std::isfinite (silence.truePeakDb));

    // One channel carries half the power of the same sine on two.
    EXPECT_NEAR (measure ({ { 1000.0, -23.0, 10.0 } }, 1).integratedLufs, -26.0, 0.1);

    // The reading does not depend on how the signal is cut into blocks, or on the rate.
    for (const auto block : { 1, 7, 129, 4096 })
        EXPECT_NEAR (measure ({ { 1000.0, -23.0, 5.0 } }, 2, 48000.0, block).integratedLufs, -23.0, 0.1) << block;

    EXPECT_NEAR (measure ({ { 1000.0, -23.0, 5.0 } }, 2, 44100.0).integratedLufs, -23.0, 0.1);
}
