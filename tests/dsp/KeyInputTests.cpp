/*
 * Checks a compressor whose detector is driven by a separate key signal, comparing keyed runs with
 * unkeyed ones, with gains worked out by hand, or with runs of the bare kernels. Most tests
 * prepare a CompressorCore with settings, feed it buffers that it overwrites in place, and then
 * read the reduction it holds or the peaks it took. That state carries from one process call to
 * the next, so the order of calls within a test is part of what it measures. The last two tests
 * also call CompressorKernels directly, where the caller owns the envelopes, the filter memory and
 * the reduction.
 */
#include "dsp/CompressorCore.h"
#include "dsp/CompressorKernels.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
    constexpr double fs = 48000.0;

    // Amplitude decibels: 20 dB gives 10, and -15 dB gives about 0.178.
    float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    Stereo programme (int length)
    {
        return { Signals::programme (3, length, fs), Signals::programme (8, length, fs) };
    }

    /** Runs the core in blocks of blockSize, keyed or not, and returns the deepest reduction it reported. */
    float run (CompressorCore& core, Stereo& signal, bool stereo, const Stereo* key, bool stereoKey, int blockSize)
    {
        const auto length = static_cast<int> (signal.left.size());
        auto deepest = 0.0f;

        for (int offset = 0; offset < length; offset += blockSize)
        {
            // The last block may be short: 24000 samples in blocks of 7 leave 4 for the final
            // call.
            const auto n = std::min (blockSize, length - offset);
            // A null right pointer is how the core is told the signal is mono, so the offset is
            // added only when there is a right channel.
            auto* right = stereo ? signal.right.data() + offset : nullptr;

            if (key != nullptr)
                core.process (signal.left.data() + offset, right, key->left.data() + offset,
                              stereoKey ? key->right.data() + offset : nullptr, n);
            else
                core.process (signal.left.data() + offset, right, n);

            // The taps are taken after each block, so the maximum covers the whole run. They
            // report reduction as a positive number of decibels, whereas getGainReductionDb gives
            // it as a negative one.
            deepest = std::max (deepest, core.takeChunkTaps().reductionDb);
        }

        return deepest;
    }
}

TEST (KeyInput, aKeyIdenticalToTheSignalRendersWhatTheSignalItselfRenders)
{
    // The stereo flag sets the layout of both the signal and the key. The block sizes include 1, 7
    // and 129 so that equality does not depend on round block lengths.
    struct Case { const char* name; bool rms; float scHpHz, linkPercent; bool autoRelease, stereo; int blockSize; };
    const Case cases[] = {
        { "defaults", false, 20.0f, 100.0f, false, true, 512 },
        { "RMS", true, 20.0f, 100.0f, false, true, 512 },
        { "high-pass", false, 150.0f, 100.0f, false, true, 7 },
        { "partial link", false, 20.0f, 35.0f, false, true, 129 },
        { "RMS, high-pass, no link, auto release", true, 300.0f, 0.0f, true, true, 64 },
        { "mono key on a mono signal", false, 90.0f, 100.0f, false, false, 512 },
        { "mono, RMS, auto release", true, 20.0f, 60.0f, true, false, 1 },
    };

    for (const auto& c : cases)
    {
        CompressorSettings s;
        s.thresholdDb = -30.0f;
        s.ratio = 6.0f;
        s.attackMs = 2.0f;
        s.rmsDetector = c.rms;
        s.scHpHz = c.scHpHz;
        s.linkPercent = c.linkPercent;
        s.autoRelease = c.autoRelease;
        s.mixPercent = 80.0f;

        const auto source = programme (24000);
        // Processing overwrites its buffers, so each core gets its own copy and source stays
        // untouched to serve as the key.
        auto internal = source, keyed = source;
        CompressorCore a, b;
        a.prepare (fs, s);
        b.prepare (fs, s);

        const auto deepestInternal = run (a, internal, c.stereo, nullptr, false, c.blockSize);
        const auto deepestKeyed = run (b, keyed, c.stereo, &source, c.stereo, c.blockSize);

        // Without this bound, two cores that did nothing at all would also agree and the test
        // would pass.
        EXPECT_GT (deepestInternal, 6.0f) << c.name; // it compressed
        // The comparisons are exact, with no tolerance: keyed and unkeyed paths must do the same
        // arithmetic on the same values.
        EXPECT_EQ (deepestKeyed, deepestInternal) << c.name;
        EXPECT_EQ (keyed.left, internal.left) << c.name;
        // In a mono case neither core is given the right channel, so comparing it would prove
        // nothing.
        if (c.stereo)
        {
            EXPECT_EQ (keyed.right, internal.right) << c.name;
        }
    }
}

TEST (KeyInput, aSilentKeyLeavesTheSignalToMakeupAndMix)
{
    CompressorSettings s;
    s.thresholdDb = -40.0f;
    s.ratio = 20.0f;
    s.makeupDb = 6.0f;
    s.mixPercent = 70.0f;
    CompressorCore core;
    core.prepare (fs, s);

    const auto source = programme (9600);
    auto signal = source;
    // The key has to be as long as the signal, because run advances through both with the same
    // offset.
    const Stereo silence { std::vector<float> (9600, 0.0f), std::vector<float> (9600, 0.0f) };

    EXPECT_EQ (run (core, signal, true, &silence, true, 512), 0.0f);

    // Wet is the input through the make-up alone: x (1 + (g - 1) mix).
    const auto gain = 1.0f + (dbToGain (6.0f) - 1.0f) * 0.7f;
    // 6 dB is a gain of about 1.995, so at a 70 % mix the expected gain is 1 + 0.995 * 0.7, about
    // 1.697.
    for (size_t i = 0; i < source.left.size(); ++i)
    {
        ASSERT_NEAR (signal.left[i], source.left[i] * gain, 2.0e-6f) << i;
        ASSERT_NEAR (signal.right[i], source.right[i] * gain, 2.0e-6f) << i;
    }
}

TEST (KeyInput, keyBurstsOverASteadyToneFollowAttackAndRelease)
{
    // A quiet tone that alone would never reach the threshold, and a key that
    // jumps 20 dB over it: the tone is turned down as the attack and release say.
    CompressorSettings s;
    // With no knee the static curve is a plain slope. The -15 dB expected for a key 20 dB over
    // rests on the default ratio being 4:1, since 20 * (1 - 1/4) = 15; changing that default
    // changes the numbers below.
    s.kneeDb = 0.0f;
    s.attackMs = 5.0f;
    s.releaseMs = 100.0f;
    s.mixPercent = 100.0f;
    CompressorCore core;
    core.prepare (fs, s);

    // The phase starts at zero on every call, so two tones of equal length hold identical samples.
    const auto tone = [] (int length)
    {
        std::vector<float> v ((size_t) length);
        for (int i = 0; i < length; ++i)
            v[(size_t) i] = 0.05f * (float) std::sin (6.283185307179586 * 440.0 * i / fs);
        return v;
    };

    // Onset: 63 % of the way to -15 dB in the attack time.
    const auto attackSamples = static_cast<int> (0.005 * fs);
    auto signal = tone (attackSamples);
    const auto loud = std::vector<float> ((size_t) attackSamples, dbToGain (s.thresholdDb + 20.0f));
    core.process (signal.data(), nullptr, loud.data(), nullptr, attackSamples);
    // 240 samples are one attack time: 1 - 1/e is 0.632, which puts the reduction near -9.48 dB.
    EXPECT_NEAR (core.getGainReductionDb (0), -15.0f * (1.0f - std::exp (-1.0f)), 0.01f);

    // Held, it settles at the static curve's -15 dB; the tone comes out 15 dB down.
    auto held = tone (48000);
    const auto heldKey = std::vector<float> (48000, dbToGain (s.thresholdDb + 20.0f));
    // This continues from the state the onset left. One second is 200 attack times, ample for the
    // reduction to settle.
    core.process (held.data(), nullptr, heldKey.data(), nullptr, 48000);
    EXPECT_NEAR (core.getGainReductionDb (0), -15.0f, 0.01f);
    const auto source = tone (48000);
    // Sample 47990 lies well away from a zero crossing, at about -0.027, so the division is well
    // conditioned. The very last samples approach zero.
    EXPECT_NEAR (held[47990] / source[47990], dbToGain (-15.0f), 1.0e-3f);

    // Recovery: the key falls silent, and the reduction releases with its time constant.
    auto after = tone (4800);
    const auto quiet = std::vector<float> (4800, 0.0f);
    core.process (after.data(), nullptr, quiet.data(), nullptr, 4800);
    // The time constant comes from two readings 48 samples apart during the release, so only their
    // ratio matters and not the depth at which the release began.
    const auto before = core.getGainReductionDb (0);
    core.process (after.data(), nullptr, quiet.data(), nullptr, 48);
    const auto later = core.getGainReductionDb (0);
    // The reduction must still be clearly present, or the logarithm below would work on a ratio of
    // values close to zero.
    ASSERT_LT (before, -0.5f);
    // Solves later = before * exp (-t / T) for T. At 100 ms, 48 samples give a ratio of exp
    // (-0.01), and 48 / (48000 * 0.01) is 0.1 s.
    const auto timeMs = -48.0 / (fs * std::log ((double) later / (double) before)) * 1000.0;
    EXPECT_NEAR (timeMs, 100.0, 1.0);
}

TEST (KeyInput, theKeysChannelsAreLinkedAndAMonoKeyDrivesBothAlike)
{
    struct Case { const char* name; bool stereoSignal, stereoKey; float linkPercent; };
    const Case cases[] = {
        { "mono key, stereo signal, unlinked", true, false, 0.0f },
        { "stereo key, stereo signal, unlinked", true, true, 0.0f },
        { "stereo key, stereo signal, linked", true, true, 100.0f },
        { "stereo key, mono signal, linked", false, true, 100.0f },
        { "stereo key, mono signal, unlinked", false, true, 0.0f },
    };

    for (const auto& c : cases)
    {
        CompressorSettings s;
        s.kneeDb = 0.0f;
        s.linkPercent = c.linkPercent;
        CompressorCore core;
        core.prepare (fs, s);

        // The key's left channel loud, its right quiet; the signal quiet in both.
        Stereo signal { std::vector<float> (24000, 0.01f), std::vector<float> (24000, 0.01f) };
        // 0.8 is about -2 dB and 0.01 is -40 dB, so only the left key channel can call for
        // reduction.
        const Stereo key { std::vector<float> (24000, 0.8f), std::vector<float> (24000, 0.01f) };
        const auto deepest = run (core, signal, c.stereoSignal, &key, c.stereoKey, 512);

        const auto left = core.getGainReductionDb (0), right = core.getGainReductionDb (1);
        EXPECT_LT (left, -10.0f) << c.name;
        // The key is constant, so the reduction only deepens and its final value is also the
        // deepest; the sign flips between the two reports.
        EXPECT_NEAR (deepest, -left, 1.0e-4f) << c.name;

        // A mono signal follows the louder key channel whatever the link.
        if (! c.stereoKey || c.linkPercent == 100.0f || ! c.stereoSignal)
        {
            EXPECT_FLOAT_EQ (right, left) << c.name;
        }
        else
        {
            // Only the unlinked case with both signal and key in stereo gets here.
            EXPECT_EQ (right, 0.0f) << c.name; // its own quiet key channel drives it
        }

        EXPECT_NEAR (signal.left.back(), 0.01f * dbToGain (left), 1.0e-6f) << c.name;
    }
}

TEST (KeyInput, theTapsReportTheKeysPeakAndTheSignalsOwn)
{
    CompressorCore core;
    core.prepare (fs, {});
    std::vector<float> l (128, 0.25f), r (128, -0.5f), keyLeft (128, 0.1f), keyRight (128, -0.75f);
    // A NaN in the key must not reach the reported peak, which should still be the 0.75 magnitude
    // of the right channel.
    keyLeft[5] = std::nanf ("");
    // This overwrites l and r, so the scalar call below receives audio that is already processed.
    // That does no harm there, as only the key's peak is checked.
    core.process (l.data(), r.data(), keyLeft.data(), keyRight.data(), 128);
    const auto taps = core.takeChunkTaps();
    EXPECT_FLOAT_EQ (taps.inputPeak, 0.5f);
    EXPECT_FLOAT_EQ (taps.keyPeak, 0.75f);

    // The same through the scalar kernel.
    const auto release = std::exp (-1.0f / (0.3f * (float) fs));
    float peakEnv[2] {}, meanSquare[2] {}, reduction[2] {};
    double z1[2] {}, z2[2] {};
    // The peak starts at zero and the kernel writes its result back into this struct, which is why
    // it is passed by pointer.
    CompressorKernels::Key key { keyLeft.data(), keyRight.data(), 0.0f };
    float inputPeak = 0.0f, deepest = 0.0f, outputPeak = 0.0f;
    const CompressorKernels::ChunkSettings settings { { nullptr, -18.0f }, { nullptr, 6.0f }, { nullptr, 0.25f },
                                                      { nullptr, 1.0f },   { nullptr, 0.0f }, { nullptr, 1.0f } };
    CompressorKernels::processScalar (l.data(), r.data(), 128, settings,
                                      { fs, false, false, false, 1.0, 0.0, 0.0, 0.0, 0.0, 0.99f, 0.99f, 0.9f, release },
                                      { peakEnv, meanSquare, reduction, z1, z2 }, inputPeak, deepest, outputPeak, nullptr, &key);
    EXPECT_FLOAT_EQ (key.peak, 0.75f);
}

TEST (KeyInput, aNonFiniteSignalSampleReadsAsSilenceInBothKernels)
{
    // Unkeyed, the detector reads the signal: one bad sample in it must leave
    // every state as a zero there would, in the dispatched and the scalar kernel.
    using Kernel = void (*) (float*, float*, int, const CompressorKernels::ChunkSettings&, const CompressorKernels::Coefficients&,
                             const CompressorKernels::ChannelStates&, float&, float&, float&, CompressorKernels::Glide*,
                             CompressorKernels::Key*) noexcept;
    // Both functions must match the Kernel type exactly, noexcept included, so a change to either
    // signature has to be made here too.
    const std::pair<const char*, Kernel> kernels[] { { "dispatched", &CompressorKernels::process },
                                                     { "scalar", &CompressorKernels::processScalar } };
    const CompressorKernels::ChunkSettings settings { { nullptr, -30.0f }, { nullptr, 6.0f }, { nullptr, 0.25f },
                                                      { nullptr, 1.0f },   { nullptr, 0.0f }, { nullptr, 1.0f } };
    constexpr int n = 128;
    // The bad sample sits inside the block, leaving 87 samples after it in which lasting damage to
    // the state would show.
    constexpr size_t bad = 40;

    struct Run
    {
        std::vector<float> left, right;
        float peakEnv[2] {}, meanSquare[2] {}, reduction[2] {};
        double z1[2] {}, z2[2] {};
    };

    for (const auto& entry : kernels)
        for (const bool highPass : { false, true })
            for (const bool rms : { false, true })
                for (const float poison : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::quiet_NaN() })
                {
                    const auto& [name, kernel] = entry;
                    SCOPED_TRACE (std::string (name) + (highPass ? ", high-pass" : "") + (rms ? ", rms" : ", peak") + ", "
                                  + std::to_string (poison));
                    const CompressorKernels::Coefficients coefficients { fs, highPass, rms, false, 0.99, -1.98, 0.99, -1.979, 0.98,
                                                                         0.998f, 0.999f, 0.99f, 0.9995f };
                    // Clang 14 cannot capture a structured binding in a lambda: a plain reference it can.
                    const auto& process = kernel;
                    const auto run = [&] (float at)
                    {
                        // The programme is generated afresh for each run, so two runs differ in
                        // nothing but the sample at bad.
                        Run r { Signals::programme (3, n, fs), Signals::programme (8, n, fs) };
                        // A compressing start: the detector and the reduction already up.
                        std::fill_n (r.peakEnv, 2, 0.5f);
                        // 0.25 is the square of the 0.5 peak envelope, so both detectors start at
                        // the same level.
                        std::fill_n (r.meanSquare, 2, 0.25f);
                        std::fill_n (r.reduction, 2, -6.0f);
                        r.left[bad] = at;
                        float inputPeak = 0.0f, deepest = 0.0f, outputPeak = 0.0f;
                        process (r.left.data(), r.right.data(), n, settings, coefficients,
                                { r.peakEnv, r.meanSquare, r.reduction, r.z1, r.z2 }, inputPeak, deepest, outputPeak, nullptr, nullptr);
                        return r;
                    };
                    // The reference has a zero at the bad position, not the programme's own
                    // sample, because silence is what the detector should read there.
                    const auto expected = run (0.0f);
                    const auto damaged = run (poison);

                    for (int c = 0; c < 2; ++c)
                    {
                        // NaN never equals anything, itself included, so a state that had turned
                        // NaN would fail these exact comparisons as well.
                        EXPECT_EQ (damaged.peakEnv[c], expected.peakEnv[c]);
                        EXPECT_EQ (damaged.meanSquare[c], expected.meanSquare[c]);
                        EXPECT_EQ (damaged.reduction[c], expected.reduction[c]);
                        EXPECT_EQ (damaged.z1[c], expected.z1[c]);
                        EXPECT_EQ (damaged.z2[c], expected.z2[c]);
                    }

                    // Only the detector treats the sample as silence; the audio path still passes
                    // it on as non-finite.
                    EXPECT_FALSE (std::isfinite (damaged.left[bad]));
                    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
                    {
                        if (i != bad)
                        {
                            ASSERT_EQ (damaged.left[i], expected.left[i]) << i;
                        }
                        // The right channel is compared at the bad index too, since its input
                        // there was the same in both runs.
                        ASSERT_EQ (damaged.right[i], expected.right[i]) << i;
                    }
                }
}
