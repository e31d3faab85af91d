#include "dsp/CompressorCore.h"
#include "dsp/CompressorKernels.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    /** A float's bits: +0 and -0 differ, as they may in an output. */
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t b = 0;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    constexpr double fs = 48000.0;

    float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

    /** Feeds a constant level (DC, so the peak detector reads it exactly) until
        the gain-reduction state has settled, and returns that state. */
    float settledReductionDb (CompressorSettings s, float levelDb)
    {
        CompressorCore core;
        core.prepare (fs, s);
        std::vector<float> block (128, dbToGain (levelDb));

        for (int i = 0; i < 48000 / 128 * 2; ++i)
        {
            std::fill (block.begin(), block.end(), dbToGain (levelDb));
            core.process (block.data(), nullptr, 128);
        }

        return core.getGainReductionDb (0);
    }

    CompressorSettings hardKnee()
    {
        CompressorSettings s;
        s.kneeDb = 0.0f;
        return s;
    }
}

TEST (EngineSettings, effectiveMakeup)
{
    struct Case { bool autoMakeup; float thresholdDb, ratio, makeupDb, expected; };
    const Case cases[] = {
        { false, -18.0f, 4.0f, 3.5f, 3.5f },   // manual make-up as set
        { true, -18.0f, 4.0f, 3.5f, 6.75f },   // defaults: half of 18 dB * 3/4
        { true, -40.0f, 20.0f, 0.0f, 19.0f },
        { true, 0.0f, 20.0f, 9.0f, 0.0f },     // threshold at 0 dB never needs make-up
        { true, -40.0f, 1.1f, 0.0f, 1.8181818f },
    };

    for (const auto& c : cases)
    {
        CompressorSettings s;
        s.autoMakeup = c.autoMakeup;
        s.thresholdDb = c.thresholdDb;
        s.ratio = c.ratio;
        s.makeupDb = c.makeupDb;
        EXPECT_NEAR (s.effectiveMakeupDb(), c.expected, 1.0e-5f) << c.thresholdDb << " / " << c.ratio;
    }

    // The clamp at 24 dB is reached only beyond the parameter range.
    CompressorSettings wild;
    wild.autoMakeup = true;
    wild.thresholdDb = -80.0f;
    wild.ratio = 20.0f;
    EXPECT_FLOAT_EQ (wild.effectiveMakeupDb(), 24.0f);
}

TEST (EngineStaticCurve, settlesOnTheKneeAndRatioFormula)
{
    struct Case { const char* what; float kneeDb, ratio, overDb, expectedDb; };
    const Case cases[] = {
        { "at threshold, 6 dB knee, 4:1", 6.0f, 4.0f, 0.0f, -0.5625f },
        { "at threshold, hard knee", 0.0f, 4.0f, 0.0f, 0.0f },
        { "20 dB over, hard knee, 4:1", 0.0f, 4.0f, 20.0f, -15.0f },
        { "20 dB over, 6 dB knee, 4:1 (beyond the knee)", 6.0f, 4.0f, 20.0f, -15.0f },
        { "2 dB over, 6 dB knee, 4:1 (inside the knee)", 6.0f, 4.0f, 2.0f, -0.75f * 25.0f / 12.0f },
        { "below threshold - knee/2", 6.0f, 4.0f, -3.5f, 0.0f },
        { "10 dB over, 2:1", 0.0f, 2.0f, 10.0f, -5.0f },
    };

    for (const auto& c : cases)
    {
        auto s = hardKnee();
        s.kneeDb = c.kneeDb;
        s.ratio = c.ratio;
        EXPECT_NEAR (settledReductionDb (s, s.thresholdDb + c.overDb), c.expectedDb, 2.0e-3f) << c.what;
    }
}

namespace
{
    struct ReleaseMeasurement
    {
        float reductionDb; // the state when the measurement started
        float timeMs;      // the time constant it released with
    };

    /** Settles at a loud DC level, drops to silence until the peak detector is
        far below the threshold (so the static target is 0), then reads the time
        constant off one millisecond of the release: gr(n + 48) = c^48 gr(n). */
    ReleaseMeasurement measureRelease (CompressorSettings s, float loudDb)
    {
        CompressorCore core;
        core.prepare (fs, s);
        std::vector<float> buffer (48000, dbToGain (loudDb));
        core.process (buffer.data(), nullptr, 48000);

        std::fill (buffer.begin(), buffer.end(), 0.0f);
        core.process (buffer.data(), nullptr, 4800); // 100 ms: the detector falls ~70 dB
        const auto before = core.getGainReductionDb (0);
        core.process (buffer.data(), nullptr, 48);
        const auto after = core.getGainReductionDb (0);

        const auto timeSeconds = -48.0 / (fs * std::log ((double) after / (double) before));
        return { before, (float) (timeSeconds * 1000.0) };
    }
}

TEST (EngineBallistics, attackFollowsItsTimeConstant)
{
    auto s = hardKnee();
    s.attackMs = 5.0f;
    CompressorCore core;
    core.prepare (fs, s);

    // Silence to 20 dB over: the peak detector jumps at once, and the reduction
    // covers 63 % of the way to -15 dB in the attack time.
    const auto attackSamples = static_cast<int> (0.005 * fs);
    std::vector<float> loud ((size_t) attackSamples, dbToGain (2.0f));
    core.process (loud.data(), nullptr, attackSamples);
    EXPECT_NEAR (core.getGainReductionDb (0), -15.0f * (1.0f - std::exp (-1.0f)), 0.01f);
}

TEST (EngineBallistics, releaseTimeManualAndAutomatic)
{
    auto manual = hardKnee();
    manual.releaseMs = 100.0f;
    const auto m = measureRelease (manual, 2.0f);
    EXPECT_NEAR (m.timeMs, 100.0f, 1.0f);

    // Automatic: 60 ms plus 45 ms per dB of current reduction (510 ms at 10 dB),
    // capped at 1500 ms from about 32 dB upward; the Release knob is ignored.
    auto automatic = hardKnee();
    automatic.autoRelease = true;
    automatic.releaseMs = 20.0f;
    automatic.ratio = 2.0f;
    const auto ten = measureRelease (automatic, automatic.thresholdDb + 20.0f);
    ASSERT_LT (ten.reductionDb, -5.0f); // released for 100 ms from 10 dB
    EXPECT_NEAR (ten.timeMs, 45.0f * -ten.reductionDb + 60.0f, 0.02f * (45.0f * -ten.reductionDb + 60.0f));

    automatic.ratio = 20.0f;
    automatic.thresholdDb = -40.0f;
    const auto deep = measureRelease (automatic, 0.0f);
    ASSERT_LT (deep.reductionDb, -33.0f);
    EXPECT_NEAR (deep.timeMs, 1500.0f, 30.0f);
}

TEST (EngineBehaviour, silenceStaysExactlyZero)
{
    for (const bool rms : { false, true })
    {
        CompressorSettings s;
        s.rmsDetector = rms;
        s.scHpHz = 100.0f;
        s.makeupDb = 12.0f;
        CompressorCore core;
        core.prepare (fs, s);
        std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
        core.process (l.data(), r.data(), 4096);

        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f) << i;
        EXPECT_EQ (core.getGainReductionDb (0), 0.0f);
        EXPECT_EQ (core.chunkTaps().reductionDb, 0.0f);
    }
}

TEST (EngineBehaviour, silenceAtRestComesOutAsTheKernelsOwnZeros)
{
    // Silence into a compressor at rest skips the kernel: the samples (either zero in, +0 out),
    // the states and the meter taps must be what the kernel itself gives, bit for bit.
    struct Case { bool rms, autoRelease; float scHpHz; bool mono; };
    const Case cases[] { { false, false, 20.0f, false }, { true, false, 20.0f, false },
                         { false, true, 150.0f, false }, { true, true, 150.0f, true } };
    for (const auto& c : cases)
    {
        CompressorSettings s;
        s.rmsDetector = c.rms;
        s.autoRelease = c.autoRelease;
        s.scHpHz = c.scHpHz;
        s.makeupDb = 6.0f;
        s.mixPercent = 60.0f;

        std::vector<float> input (128, 0.0f);
        for (size_t i = 1; i < input.size(); i += 3)
            input[i] = -0.0f;

        CompressorCore core;
        core.prepare (fs, s);
        auto coreL = input, coreR = input;
        core.process (coreL.data(), c.mono ? nullptr : coreR.data(), 128);

        float peakEnv[2] {}, meanSquare[2] {}, reduction[2] {};
        double z1[2] {}, z2[2] {};
        auto kernelL = input, kernelR = input;
        auto inputPeak = 0.0f, deepest = 0.0f, outputPeak = 0.0f;
        CompressorKernels::prepare();
        CompressorKernels::process (kernelL.data(), c.mono ? nullptr : kernelR.data(), 128,
                                    { { nullptr, s.thresholdDb }, { nullptr, s.kneeDb }, { nullptr, 1.0f / s.ratio },
                                      { nullptr, 1.0f }, { nullptr, s.makeupDb }, { nullptr, 0.6f } },
                                    { fs, c.scHpHz > 22.0f, c.rms, c.autoRelease, 1.0, 0.0, 0.0, 0.0, 0.0, 0.99f, 0.99f, 0.9f, 0.99f },
                                    { peakEnv, meanSquare, reduction, z1, z2 }, inputPeak, deepest, outputPeak);

        for (size_t i = 0; i < input.size(); ++i)
        {
            ASSERT_EQ (bitsOf (coreL[i]), bitsOf (kernelL[i])) << i;
            ASSERT_EQ (bitsOf (coreR[i]), bitsOf (c.mono ? input[i] : kernelR[i])) << i;
        }

        EXPECT_EQ (bitsOf (core.chunkTaps().inputPeak), bitsOf (inputPeak));
        EXPECT_EQ (bitsOf (core.chunkTaps().reductionDb), bitsOf (deepest));
        EXPECT_EQ (bitsOf (core.chunkTaps().outputPeak), bitsOf (outputPeak));
        EXPECT_EQ (core.getGainReductionDb (0), reduction[0]);
        EXPECT_EQ (core.getGainReductionDb (1), reduction[1]);
    }
}

TEST (EngineBehaviour, silenceAfterALoudPassageReleasesAsTheKernelDoes)
{
    // Long after a loud passage the detector has decayed to zero but the reduction is still
    // releasing: through silence it must go on releasing exactly as the kernel would take it.
    // As the plug-in runs it: without flushing, a decaying detector sticks at the smallest
    // denormal instead of reaching zero.
    const juce::ScopedNoDenormals flushToZero;

    for (const bool rms : { false, true })
    {
        CompressorSettings s;
        s.rmsDetector = rms;
        CompressorCore core;
        core.prepare (fs, s);
        std::vector<float> loudL (4800), loudR (4800);
        for (size_t i = 0; i < loudL.size(); ++i)
        {
            loudL[i] = i % 48 < 24 ? 0.9f : -0.9f;
            loudR[i] = 0.5f * loudL[i];
        }
        core.process (loudL.data(), loudR.data(), (int) loudL.size());

        // Three seconds: the RMS detector's mean square underflows to zero after about two.
        std::vector<float> silence ((size_t) fs, 0.0f);
        const auto before = core.getGainReductionDb (0);
        for (int second = 0; second < 3; ++second)
            core.process (silence.data(), silence.data(), static_cast<int> (fs));
        ASSERT_GT (core.getGainReductionDb (0), before) << "released, not frozen";
        ASSERT_LT (core.getGainReductionDb (0), 0.0f);

        float peakEnv[2] {}, meanSquare[2] {};
        float reduction[2] { core.getGainReductionDb (0), core.getGainReductionDb (1) };
        double z1[2] {}, z2[2] {};
        auto inputPeak = 0.0f, deepest = 0.0f, outputPeak = 0.0f;
        core.takeChunkTaps();

        std::vector<float> coreL (128, 0.0f), coreR (128, -0.0f), kernelL = coreL, kernelR = coreR;
        core.process (coreL.data(), coreR.data(), 128);

        const auto release = std::exp (-1.0f / (s.releaseMs * 0.001f * static_cast<float> (fs)));
        CompressorKernels::prepare();
        CompressorKernels::process (kernelL.data(), kernelR.data(), 128,
                                    { { nullptr, s.thresholdDb }, { nullptr, s.kneeDb }, { nullptr, 1.0f / s.ratio },
                                      { nullptr, 1.0f }, { nullptr, 0.0f }, { nullptr, 1.0f } },
                                    { fs, false, rms, false, 1.0, 0.0, 0.0, 0.0, 0.0, 0.99f, 0.99f, 0.9f, release },
                                    { peakEnv, meanSquare, reduction, z1, z2 }, inputPeak, deepest, outputPeak);

        for (size_t i = 0; i < coreL.size(); ++i)
            ASSERT_TRUE (bitsOf (coreL[i]) == bitsOf (kernelL[i]) && bitsOf (coreR[i]) == bitsOf (kernelR[i])) << i;

        EXPECT_EQ (core.getGainReductionDb (0), reduction[0]);
        EXPECT_EQ (core.getGainReductionDb (1), reduction[1]);
        EXPECT_EQ (core.chunkTaps().reductionDb, deepest);
        EXPECT_EQ (core.chunkTaps().inputPeak, inputPeak);
        EXPECT_EQ (core.chunkTaps().outputPeak, outputPeak);
    }
}

TEST (EngineBehaviour, theKernelGlidesTheSettingsAsTheScalarGlide)
{
    // The kernel steps the setting smoothers beside its own work; every value must be the
    // scalar glide's, rounding for rounding, or a block size would change the output.
    using CompressorKernels::Glide;

    for (const int length : { 1, 5, 16, 37, 100, 128 })
    {
        // Far apart, near and at their targets, so every lane takes roundings of its own.
        const Glide start { { -18.0f, 6.0f, 0.25f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f },
                            { -41.3f, 6.0000005f, 0.1f, 0.37f, 7.9f, 1.0f, 0.0f, 0.0f }, 0.0010411f, {} };
        float scalarOut[Glide::count][128], kernelOut[Glide::count][128];
        auto scalar = start, kernel = start;

        for (int j = 0; j < Glide::count; ++j)
        {
            scalar.out[j] = scalarOut[j];
            kernel.out[j] = kernelOut[j];
        }

        CompressorKernels::glideScalar (scalar, length);

        std::vector<float> left ((size_t) length, 0.25f), right ((size_t) length, -0.5f);
        float peakEnv[2] {}, meanSquare[2] {}, reduction[2] {};
        double z1[2] {}, z2[2] {};
        auto inputPeak = 0.0f, deepest = 0.0f, outputPeak = 0.0f;
        const CompressorKernels::ChunkSettings settings { { kernelOut[0], 0.0f }, { kernelOut[1], 0.0f },
                                                          { kernelOut[2], 0.0f }, { kernelOut[3], 0.0f },
                                                          { kernelOut[4], 0.0f }, { kernelOut[5], 0.0f } };
        CompressorKernels::prepare();
        CompressorKernels::process (left.data(), right.data(), length, settings,
                                    { fs, false, false, false, 1.0, 0.0, 0.0, 0.0, 0.0, 0.99f, 0.99f, 0.9f, 0.99f },
                                    { peakEnv, meanSquare, reduction, z1, z2 }, inputPeak, deepest, outputPeak, &kernel);

        for (int j = 0; j < Glide::count; ++j)
        {
            EXPECT_EQ (bitsOf (scalar.value[j]), bitsOf (kernel.value[j])) << "length " << length << " lane " << j;

            for (int i = 0; i < CompressorKernels::paddedLength (length); ++i)
                ASSERT_EQ (bitsOf (scalarOut[j][i]), bitsOf (kernelOut[j][i]))
                    << "length " << length << " lane " << j << " sample " << i;
        }
    }
}

TEST (EngineBehaviour, mixZeroIsBitExactWhateverTheSettings)
{
    CompressorSettings s;
    s.mixPercent = 0.0f;
    s.thresholdDb = -40.0f;
    s.ratio = 20.0f;
    s.makeupDb = 24.0f;
    s.rmsDetector = true;
    const auto sourceL = Signals::programme (3, 24000, fs);
    const auto sourceR = Signals::programme (4, 24000, fs);
    auto l = sourceL, r = sourceR;

    CompressorCore core;
    core.prepare (fs, s);
    for (int offset = 0; offset < 24000; offset += 128)
        core.process (l.data() + offset, r.data() + offset, std::min (128, 24000 - offset));

    EXPECT_EQ (l, sourceL);
    EXPECT_EQ (r, sourceR);
    EXPECT_GT (core.chunkTaps().reductionDb, 10.0f); // it did compress, just not audibly
}

TEST (EngineBehaviour, monoEqualsStereoWithIdenticalChannels)
{
    for (const bool rms : { false, true })
    {
        CompressorSettings s;
        s.rmsDetector = rms;
        s.scHpHz = 80.0f;
        s.autoRelease = true;
        const auto source = Signals::programme (9, 20000, fs);
        auto mono = source, l = source, r = source;
        CompressorCore a, b;
        a.prepare (fs, s);
        b.prepare (fs, s);
        a.process (mono.data(), nullptr, 20000);
        b.process (l.data(), r.data(), 20000);

        EXPECT_EQ (mono, l);
        EXPECT_EQ (l, r);
        EXPECT_EQ (a.getGainReductionDb (1), a.getGainReductionDb (0));
    }
}

TEST (EngineBehaviour, stereoLinkDecidesWhoIsTurnedDown)
{
    // Loud left, silent-ish right: at 100 % both get the same reduction, at 0 %
    // the right channel is left alone; the meter tap reports the deeper one.
    for (const float link : { 100.0f, 0.0f })
    {
        auto s = hardKnee();
        s.linkPercent = link;
        CompressorCore core;
        core.prepare (fs, s);
        std::vector<float> l (24000, 0.8f), r (24000, 0.01f);
        core.process (l.data(), r.data(), 24000);

        const auto grLeft = core.getGainReductionDb (0);
        const auto grRight = core.getGainReductionDb (1);
        EXPECT_LT (grLeft, -10.0f);
        EXPECT_NEAR (core.chunkTaps().reductionDb, -grLeft, 1.0e-4f);

        if (link == 100.0f)
            EXPECT_FLOAT_EQ (grRight, grLeft);
        else
            EXPECT_EQ (grRight, 0.0f);
    }
}

TEST (EngineBehaviour, sideChainFilterSwitchesOnAbove22Hz)
{
    // A DC level 10 dB over the threshold: unfiltered it is compressed, through
    // the high-pass the detector hears nothing once the filter has settled.
    struct Case { float cutoffHz; bool compresses; };
    const Case cases[] = { { 20.0f, true }, { 21.0f, true }, { 22.0f, true }, { 23.0f, false }, { 400.0f, false } };

    for (const auto& c : cases)
    {
        auto s = hardKnee();
        s.scHpHz = c.cutoffHz;
        EXPECT_EQ (settledReductionDb (s, s.thresholdDb + 10.0f) < -1.0f, c.compresses) << c.cutoffHz << " Hz";
    }
}

TEST (EngineBehaviour, metersTapDeepestReductionAndRawInputPeak)
{
    CompressorCore core;
    core.prepare (fs, {});
    std::vector<float> l (128, 0.25f), r (128, -0.5f);
    core.process (l.data(), r.data(), 128);
    EXPECT_FLOAT_EQ (core.chunkTaps().inputPeak, 0.5f);
    EXPECT_NEAR (core.chunkTaps().reductionDb, -std::min (core.getGainReductionDb (0), core.getGainReductionDb (1)), 1.0e-6f);
}

TEST (EngineBehaviour, settingsGlideAndPrepareSnaps)
{
    // After prepare the output level is already the settled one (no glide from
    // the construction values); a later change of make-up glides with 20 ms.
    CompressorSettings s;
    s.thresholdDb = 0.0f;
    s.makeupDb = 12.0f;
    CompressorCore core;
    core.prepare (fs, s);
    std::vector<float> x (1, 0.001f);
    core.process (x.data(), nullptr, 1);
    EXPECT_NEAR (x[0], 0.001f * dbToGain (12.0f), 1.0e-7f);

    s.makeupDb = 0.0f;
    core.setSettings (s);
    const auto tau = static_cast<int> (0.02 * fs);
    std::vector<float> y ((size_t) tau, 0.001f);
    core.process (y.data(), nullptr, tau);
    EXPECT_NEAR (20.0f * std::log10 (y.back() / 0.001f), 12.0f * std::exp (-1.0f), 0.05f);
}
