// An independent model of the compressor: the per-sample algorithm written out
// again in double precision, sharing no code with the engine. Only the one-pole
// coefficients are rounded to single precision, because the engine defines them
// that way; every state, level, logarithm and power here is double.

#include "dsp/CompressorCore.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#if TAVIK_HAVE_HIGHWAY
 #include <hwy/targets.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // prepare sets the rate and puts the gliding values straight on their targets; configure
    // changes only the targets, time constants and filter; process then moves the gliding values
    // sample by sample. Detector, filter and gain-reduction state carries over between process
    // calls, so the result doesn't depend on how the signal is cut into chunks.
    struct ReferenceCompressor
    {
        double fs = 48000.0;
        CompressorSettings s;
        double attack = 0, release = 0, peakDecay = 0, rmsC = 0, k = 0;
        // Present positions of the six gliding settings, in the units the gain formula uses: ratio
        // as its inverse, mix and link as 0 to 1. Their targets are read from s.
        double thr = 0, invRatio = 0, knee = 0, makeup = 0, mix = 0, link = 0;
        double peak[2] {}, ms[2] {}, gr[2] {};
        bool hpf = false;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1[2] {}, z2[2] {};

        // Coefficient for a time constant: the share of the old state kept per sample. 10 ms at 48
        // kHz is 480 samples, so exp(-1/480), about 0.9979.
        static double onePole (double seconds, double sampleRate)
        {
            const auto fsf = static_cast<float> (sampleRate);
            return static_cast<double> (std::exp (-1.0f / (static_cast<float> (seconds) * fsf)));
        }

        // Half the reduction a 0 dB signal would get above the knee, held to 0 to 24 dB. A -40 dB
        // threshold at 20:1 gives 40 * 0.95 * 0.5 = 19 dB.
        static double autoMakeup (const CompressorSettings& c)
        {
            const auto v = -static_cast<double> (c.thresholdDb) * (1.0 - 1.0 / c.ratio) * 0.5;
            return std::clamp (v, 0.0, 24.0);
        }

        // Can be called in mid-stream: time constants and filter coefficients change at once,
        // while threshold, ratio, knee, mix, make-up and link are left where they are, to glide
        // from there in process.
        void configure (const CompressorSettings& c)
        {
            s = c;
            // Times are floored at 0.05 ms for attack and 5 ms for release before they are turned
            // into seconds.
            attack = onePole (std::max (0.05, (double) c.attackMs) * 0.001, fs);
            release = onePole (std::max (5.0, (double) c.releaseMs) * 0.001, fs);
            hpf = c.scHpHz > 22.0f;

            if (hpf)
            {
                // Keeps the cutoff below half the sample rate; at 6 kHz the ceiling is 2700 Hz.
                const auto f = std::min (0.45 * fs, (double) c.scHpHz);
                const auto w = 2.0 * M_PI * f / fs;
                // Second-order high-pass with a Q of 1/sqrt(2), for which sin(w) / (2Q) becomes
                // sin(w) / sqrt(2). b1 is -2 * b0, so the three b terms sum to zero and a constant
                // offset is removed.
                const auto alpha = std::sin (w) / std::sqrt (2.0);
                const auto a0 = 1.0 + alpha;
                b0 = (1.0 + std::cos (w)) * 0.5 / a0;
                b1 = -(1.0 + std::cos (w)) / a0;
                b2 = b0;
                a1 = -2.0 * std::cos (w) / a0;
                a2 = (1.0 - alpha) / a0;
            }
        }

        // The rate must be stored first, as each coefficient below depends on it. Detector, filter
        // and gain-reduction state is not reset, so each run needs a new object.
        void prepare (double sampleRate, const CompressorSettings& c)
        {
            fs = sampleRate;
            peakDecay = onePole (0.012, fs);
            rmsC = onePole (0.02, fs);
            k = 1.0 - rmsC;
            configure (c);
            thr = c.thresholdDb;
            invRatio = 1.0 / c.ratio;
            knee = c.kneeDb;
            makeup = c.autoMakeup ? autoMakeup (c) : c.makeupDb;
            mix = c.mixPercent / 100.0;
            link = c.linkPercent / 100.0;
        }

        void process (float* left, float* right, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                // At 48 kHz k is about 1/960, so a 12 dB threshold change moves 0.0125 dB on its
                // first sample and about 63% of the way in 20 ms.
                thr += (s.thresholdDb - thr) * k;
                knee += (s.kneeDb - knee) * k;
                invRatio += (1.0 / s.ratio - invRatio) * k;
                mix += (s.mixPercent / 100.0 - mix) * k;
                // Auto make-up glides towards the value for the final threshold and ratio, not one
                // recomputed from their gliding positions.
                makeup += ((s.autoMakeup ? autoMakeup (s) : (double) s.makeupDb) - makeup) * k;
                link += (s.linkPercent / 100.0 - link) * k;

                // Copies of the input, kept because the outputs are written over it at the end of
                // the loop and the mix still needs the dry signal. Mono repeats the left sample,
                // so the gain code can run for two channels.
                const double x[2] { left[i], right != nullptr ? right[i] : left[i] };
                const int channels = right != nullptr ? 2 : 1;
                double det[2] {};

                for (int c = 0; c < channels; ++c)
                {
                    auto d = x[c];

                    if (hpf)
                    {
                        // The order matters: z1 is rebuilt from the old z2, which is replaced only
                        // afterwards.
                        const auto y = b0 * d + z1[c];
                        z1[c] = b1 * d - a1 * y + z2[c];
                        z2[c] = b2 * d - a2 * y;
                        d = y;
                    }

                    if (s.rmsDetector)
                    {
                        // A mean square smoothed over 20 ms. The factor sqrt(2) makes a steady
                        // sine read as its peak: amplitude 1 has a mean square of 0.5, a root of
                        // 0.707 and so a level of 1.
                        ms[c] = (1.0 - rmsC) * d * d + rmsC * ms[c];
                        det[c] = std::sqrt (ms[c]) * std::sqrt (2.0);
                    }
                    else
                    {
                        // Rises to a new peak at once and otherwise decays with the 12 ms
                        // constant.
                        peak[c] = std::max (peakDecay * peak[c], std::abs (d));
                        det[c] = peak[c];
                    }
                }

                // With equal levels the link has no effect, and the second gain is computed but
                // not used.
                if (channels == 1)
                    det[1] = det[0];

                const auto m = std::max (det[0], det[1]);
                double gain[2];

                for (int c = 0; c < 2; ++c)
                {
                    // Moves each channel's level towards the louder one. With levels 0.5 and 0.1,
                    // a link of 0.5 lifts the quieter to 0.3; a link of 1 gives both 0.5 and so
                    // the same target.
                    const auto level = det[c] + (m - det[c]) * link;
                    // The floor of 1e-9, or -180 dB, keeps the logarithm finite on silence.
                    const auto over = 20.0 * std::log10 (std::max (level, 1.0e-9)) - thr;
                    // Negative for ratios above 1: at 4:1 it is -0.75, so 12 dB over the threshold
                    // asks for -9 dB.
                    const auto slope = invRatio - 1.0;
                    double target = over > 0.0 ? slope * over : 0.0;

                    // Inside the knee a parabola replaces the corner. With 6 dB of knee at 4:1 it
                    // gives 0 at 3 dB under and -0.75 * 36 / 12 = -2.25 dB at 3 dB over, the same
                    // as the straight line there. The 0.01 test also avoids dividing by a zero
                    // knee.
                    if (knee > 0.01 && std::abs (2.0 * over) < knee)
                        target = slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);

                    auto rel = release;

                    // Release lengthens with the reduction reached on the previous sample: 60 ms
                    // plus 45 ms per dB, so 510 ms at 10 dB, held at 1500 ms from 32 dB on. The
                    // release setting is then ignored.
                    if (s.autoRelease)
                        rel = onePole (std::min (std::abs (gr[c]) * 45.0 + 60.0, 1500.0) * 0.001, fs);

                    // Reduction is negative, so a target below the present state means more
                    // compression and takes the attack time.
                    const auto coeff = target < gr[c] ? attack : rel;
                    gr[c] = (1.0 - coeff) * target + coeff * gr[c];
                    gain[c] = std::pow (10.0, (makeup + gr[c]) / 20.0);
                }

                // Mix scales only the change made by the gain: a gain of 0.5 at 40% mix leaves 0.8
                // of the input.
                left[i] = static_cast<float> ((gain[0] * x[0] - x[0]) * mix + x[0]);

                if (right != nullptr)
                    right[i] = static_cast<float> ((gain[1] * x[1] - x[1]) * mix + x[1]);
            }
        }
    };

    struct ReferenceCase
    {
        const char* name;
        CompressorSettings first;
        CompressorSettings second; // switched to half-way, so the glides are compared too
    };

    // Edits start from default settings, not from a case's first half. A second set that leaves
    // out an edit made in the first therefore glides or switches back to the default, as make-up
    // does in "mix 40".
    CompressorSettings with (std::initializer_list<void (*) (CompressorSettings&)> edits)
    {
        CompressorSettings s;
        for (auto* e : edits)
            e (s);
        return s;
    }

    const ReferenceCase referenceCases[] = {
        { "peak defaults", {}, with ({ [] (CompressorSettings& s) { s.thresholdDb = -30.0f; s.ratio = 8.0f; } }) },
        { "rms", with ({ [] (CompressorSettings& s) { s.rmsDetector = true; } }),
                 with ({ [] (CompressorSettings& s) { s.rmsDetector = true; s.kneeDb = 0.0f; s.attackMs = 1.0f; } }) },
        { "side-chain filter", with ({ [] (CompressorSettings& s) { s.scHpHz = 150.0f; } }),
                               with ({ [] (CompressorSettings& s) { s.scHpHz = 400.0f; s.rmsDetector = true; } }) },
        { "auto release", with ({ [] (CompressorSettings& s) { s.autoRelease = true; s.thresholdDb = -36.0f; } }),
                          with ({ [] (CompressorSettings& s) { s.autoRelease = true; s.ratio = 20.0f; } }) },
        { "auto makeup", with ({ [] (CompressorSettings& s) { s.autoMakeup = true; } }),
                         with ({ [] (CompressorSettings& s) { s.autoMakeup = true; s.thresholdDb = -40.0f; s.ratio = 20.0f; } }) },
        { "link 0", with ({ [] (CompressorSettings& s) { s.linkPercent = 0.0f; } }),
                    with ({ [] (CompressorSettings& s) { s.linkPercent = 0.0f; s.makeupDb = 6.0f; } }) },
        { "link 50", with ({ [] (CompressorSettings& s) { s.linkPercent = 50.0f; } }),
                     with ({ [] (CompressorSettings& s) { s.linkPercent = 100.0f; } }) },
        { "mix 40", with ({ [] (CompressorSettings& s) { s.mixPercent = 40.0f; s.makeupDb = 4.0f; } }),
                    with ({ [] (CompressorSettings& s) { s.mixPercent = 90.0f; } }) },
        { "heaviest", with ({ [] (CompressorSettings& s) { s.rmsDetector = true; s.scHpHz = 120.0f; s.autoRelease = true;
                                                           s.autoMakeup = true; s.linkPercent = 50.0f; s.mixPercent = 70.0f; } }),
                      with ({ [] (CompressorSettings& s) { s.rmsDetector = true; s.autoRelease = true; s.attackMs = 0.1f;
                                                           s.releaseMs = 20.0f; s.kneeDb = 12.0f; } }) },
    };

    // Every output sample x·g must agree with the model's to within 0.015 dB of
    // gain. Single precision honestly costs about that much: the six setting
    // smoothers stop moving once a step is below half an ulp (up to ~0.002 dB
    // short of a -40 dB threshold or a 19 dB make-up), and the gain-reduction
    // state is a one-pole recursion with a memory of up to 1.5 s (72,000
    // samples) whose rounding accumulates. The worst case in this table measures
    // about 0.009 dB (auto make-up after a glide to -40 dB at 20:1).
    constexpr double toleranceDb = 0.015;

    /** Largest gain difference in dB between engine and model outputs; samples
        whose model output is below -120 dBFS only need to agree absolutely. */
    double worstGainErrorDb (const std::vector<float>& engine, const std::vector<float>& model, int& where)
    {
        // If no sample differs, the result is 0 and the index stays -1.
        double worst = 0.0;
        where = -1;

        for (size_t i = 0; i < engine.size(); ++i)
        {
            const auto e = (double) engine[i], r = (double) model[i];
            // The ratio of the outputs removes the common input and leaves the gain difference:
            // 0.501 against 0.5 is about 0.017 dB, already over the limit. Near silence a ratio
            // says little, so a difference above 1e-7 counts as 1e9, which is certain to fail.
            const auto error = std::abs (r) > 1.0e-6 ? std::abs (20.0 * std::log10 (e / r))
                                                     : (std::abs (e - r) > 1.0e-7 ? 1.0e9 : 0.0);
            if (! (error <= worst))
            {
                worst = error;
                where = (int) i;
            }
        }

        return worst;
    }

    struct Comparison
    {
        double leftDb, rightDb; // worst gain error per channel
        int leftAt, rightAt;    // and the sample where it occurs
        int outputPeakMisses;   // chunks whose output tap is not the largest magnitude written
    };

    /** Runs engine and model over three seconds of stereo programme in uneven
        chunk lengths (so partial chunks are compared as well as full ones),
        switching from the case's first to its second settings half-way. */
    Comparison compareWithModel (const ReferenceCase& param, double fs)
    {
        const auto length = static_cast<int> (fs * 3.0);
        const auto sourceL = Signals::programme (11, length, fs);
        const auto sourceR = Signals::programme (22, length, fs);
        auto engineL = sourceL, engineR = sourceR, refL = sourceL, refR = sourceR;

        CompressorCore core;
        ReferenceCompressor ref;
        core.prepare (fs, param.first);
        ref.prepare (fs, param.first);

        const int chunkLengths[] { 128, 128, 1, 7, 128, 100, 3, 64 };
        const auto half = length / 2;
        auto outputPeakMisses = 0;

        for (int offset = 0, k = 0; offset < length; ++k)
        {
            if (offset == half)
            {
                core.setSettings (param.second);
                ref.configure (param.second);
            }

            // A chunk is cut short at the half-way point and at the end. Without the first cut the
            // offset could step past half, and the equality test above would never switch the
            // settings.
            const auto end = offset < half ? half : length;
            const auto len = std::min (chunkLengths[k % 8], end - offset);
            // Called before each chunk because the peak read below is compared with the samples of
            // this chunk alone.
            core.takeChunkTaps();
            core.process (engineL.data() + offset, engineR.data() + offset, len);
            ref.process (refL.data() + offset, refR.data() + offset, len);

            auto written = 0.0f;
            for (int i = offset; i < offset + len; ++i)
                written = std::max ({ written, std::abs (engineL[(size_t) i]), std::abs (engineR[(size_t) i]) });
            // Compared bit for bit, as the peak should be one of the written magnitudes and not
            // merely close to it.
            outputPeakMisses += std::memcmp (&written, &core.chunkTaps().outputPeak, sizeof written) == 0 ? 0 : 1;
            offset += len;
        }

        Comparison r {};
        r.outputPeakMisses = outputPeakMisses;
        r.leftDb = worstGainErrorDb (engineL, refL, r.leftAt);
        r.rightDb = worstGainErrorDb (engineR, refR, r.rightAt);
        return r;
    }
}

class EngineReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P (EngineReference, matchesDoublePrecisionModelSampleBySample)
{
    const auto& param = GetParam();

    // 6 kHz takes the ballistics' low-rate path.
    for (const double fs : { 48000.0, 44100.0, 6000.0 })
    {
        const auto r = compareWithModel (param, fs);
        EXPECT_LE (r.leftDb, toleranceDb) << param.name << " left, " << fs << " Hz, sample " << r.leftAt;
        EXPECT_LE (r.rightDb, toleranceDb) << param.name << " right, " << fs << " Hz, sample " << r.rightAt;
        EXPECT_EQ (r.outputPeakMisses, 0) << param.name << ", " << fs << " Hz";
    }
}

#if TAVIK_HAVE_HIGHWAY
// The vectorised stages run on whichever instruction set the CPU offers; every
// compiled one must match the model, not only the one this machine picks.
TEST (EngineReference, everyInstructionSetMatchesModel)
{
    const auto targets = hwy::SupportedAndGeneratedTargets();
    // With an empty list the loop below would pass without comparing anything.
    EXPECT_FALSE (targets.empty());

    for (const auto target : targets)
    {
        // Must come before the engine runs, since it limits which target the dispatch may choose.
        hwy::SetSupportedTargetsForTest (target);

        for (const auto& c : referenceCases)
        {
            const auto r = compareWithModel (c, 48000.0);
            EXPECT_LE (std::max (r.leftDb, r.rightDb), toleranceDb) << hwy::TargetName (target) << ", " << c.name;
            EXPECT_EQ (r.outputPeakMisses, 0) << hwy::TargetName (target) << ", " << c.name;
        }
    }

    // The override holds for the whole process, so 0 restores normal detection for later tests.
    // The checks above are EXPECTs, which don't return early and so can't skip this line.
    hwy::SetSupportedTargetsForTest (0);
}
#endif

TEST (EngineReference, monoMatchesModel)
{
    constexpr double fs = 48000.0;
    // Exactly 375 chunks of 128. The loop below passes a fixed 128, so a length that isn't a
    // multiple would run past the end of the buffers.
    const auto length = 48000;
    auto engine = Signals::programme (5, length, fs);
    auto ref = engine;

    CompressorSettings s;
    s.rmsDetector = true;
    s.scHpHz = 200.0f;
    CompressorCore core;
    ReferenceCompressor model;
    core.prepare (fs, s);
    model.prepare (fs, s);

    for (int offset = 0; offset < length; offset += 128)
    {
        core.process (engine.data() + offset, nullptr, 128);
        model.process (ref.data() + offset, nullptr, 128);
    }

    int where = -1;
    EXPECT_LE (worstGainErrorDb (engine, ref, where), toleranceDb) << "sample " << where;
}

INSTANTIATE_TEST_SUITE_P (Settings, EngineReference, testing::ValuesIn (referenceCases),
                          [] (const auto& testInfo)
                          {
                              std::string n = testInfo.param.name;
                              // Test names may hold only letters, digits and underscores, and must
                              // stay unique after the change: "link 0" becomes "link_0". The cast
                              // keeps isalnum within its valid range for negative chars.
                              std::replace_if (n.begin(), n.end(), [] (char c) { return ! std::isalnum ((unsigned char) c); }, '_');
                              return n;
                          });
