#include "dsp/CompressorCore.h"

#include "dsp/CompressorKernels.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** One smoother over a chunk: y += (target - y) * k per sample, into out. A
        smoother whose next step rounds back to itself stays there, so its chunk
        is that one value. */
    inline void glide (float& state, float target, float k, float* out, int numSamples) noexcept
    {
        const auto next = state + (target - state) * k;

        if (! (next < state) && ! (state < next))
        {
            std::fill_n (out, numSamples, state);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            state += (target - state) * k;
            out[i] = state;
        }
    }

    /** The auto-release's argument x = -1 / (time * fs) lies in [-1 / (0.06 fs), 0).
        From about 17 kHz up, |x| <= 2^-10 and the cubic series below is within
        4e-14 of exp(x), far inside a float's rounding. */
    inline bool autoReleaseSeriesIsExact (float fs) noexcept
    {
        return 0.06f * fs >= 1100.0f;
    }

    /** exp(x) rounded to float, on the auto-release's critical path: a short
        series in double where it is exact to float precision, else the library. */
    inline float autoReleaseCoeff (float x, bool seriesIsExact) noexcept
    {
        if (! seriesIsExact)
            return std::exp (x);

        const auto v = static_cast<double> (x);
        return static_cast<float> (1.0 + v * (1.0 + v * (0.5 + v * (1.0 / 6.0))));
    }
}

void CompressorCore::prepare (double newSampleRate, const CompressorSettings& newSettings) noexcept
{
    sampleRate = newSampleRate;
    settings = newSettings;

    const auto fs = static_cast<float> (sampleRate);
    peakDecayCoeff = std::exp (-1.0f / (fs * 0.012f));
    rmsCoeff = std::exp (-1.0f / (fs * 0.02f));
    smoothCoeff = 1.0f - rmsCoeff;

    resetState();
    chunkReductionDb = 0.0f;
    chunkInputPeak = 0.0f;

    updateCoefficients();
    CompressorKernels::prepare();

    smoothThresholdDb = settings.thresholdDb;
    smoothInvRatio = 1.0f / settings.ratio;
    smoothKneeDb = settings.kneeDb;
    smoothMakeupDb = settings.effectiveMakeupDb();
    smoothMix = settings.mixPercent * 0.01f;
    smoothLink = settings.linkPercent * 0.01f;
}

void CompressorCore::setSettings (const CompressorSettings& newSettings) noexcept
{
    settings = newSettings;
    updateCoefficients();
}

void CompressorCore::updateCoefficients() noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    attackCoeff = std::exp (-1.0f / (std::max (0.05f, settings.attackMs) * 0.001f * fs));
    releaseCoeff = std::exp (-1.0f / (std::max (5.0f, settings.releaseMs) * 0.001f * fs));

    // 22 Hz and below (the parameter's 20 Hz default included) means no filter.
    hpfActive = settings.scHpHz > 22.0f;

    if (hpfActive)
    {
        // Butterworth high-pass, audio-EQ-cookbook form, Q = 1/sqrt(2). The state
        // is kept, so moving the cut-off or toggling the filter does not click.
        const auto f = std::min (0.45 * sampleRate, static_cast<double> (settings.scHpHz));
        const auto w = 6.283185307179586 * f / sampleRate;
        const auto cw = std::cos (w);
        const auto alpha = std::sin (w) / 1.41421356;
        const auto a0 = 1.0 + alpha;
        b0 = (1.0 + cw) * 0.5 / a0;
        b1 = -(1.0 + cw) / a0;
        b2 = b0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
    }
}

void CompressorCore::resetState() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        peakEnv[c] = 0.0f;
        meanSquare[c] = 0.0f;
        gainReductionDb[c] = 0.0f;
        z1[c] = 0.0;
        z2[c] = 0.0;
    }
}

bool CompressorCore::hasFiniteState() const noexcept
{
    for (int c = 0; c < 2; ++c)
        if (! (std::isfinite (peakEnv[c]) && std::isfinite (meanSquare[c]) && std::isfinite (gainReductionDb[c])
               && std::isfinite (z1[c]) && std::isfinite (z2[c])))
            return false;

    return true;
}

void CompressorCore::process (float* left, float* right, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples; offset += CompressorKernels::maxLength)
        processChunk (left + offset, right != nullptr ? right + offset : nullptr,
                      std::min (CompressorKernels::maxLength, numSamples - offset));
}

// The per-sample pass runs as five passes over the chunk, each sample seeing the
// same values in the same order as one pass would: the recursions (smoothers,
// detectors, ballistics) stay sequential and cheap, while the logarithm and the
// power of ten, which do not depend on the previous sample, run vectorised.
void CompressorCore::processChunk (float* left, float* right, int numSamples) noexcept
{
    constexpr auto maxLength = CompressorKernels::maxLength;
    const auto stereo = right != nullptr;

    // 1. Setting smoothers, which do not depend on the signal.
    alignas (64) float thresholdDb[maxLength], kneeDb[maxLength], invRatio[maxLength];
    alignas (64) float mix[maxLength], makeupDb[maxLength], link[maxLength];
    const auto makeupTarget = settings.autoMakeup ? autoMakeupDb (settings.thresholdDb, settings.ratio)
                                                  : settings.makeupDb;
    glide (smoothThresholdDb, settings.thresholdDb, smoothCoeff, thresholdDb, numSamples);
    glide (smoothKneeDb, settings.kneeDb, smoothCoeff, kneeDb, numSamples);
    glide (smoothInvRatio, 1.0f / settings.ratio, smoothCoeff, invRatio, numSamples);
    glide (smoothMix, settings.mixPercent * 0.01f, smoothCoeff, mix, numSamples);
    glide (smoothMakeupDb, makeupTarget, smoothCoeff, makeupDb, numSamples);
    glide (smoothLink, settings.linkPercent * 0.01f, smoothCoeff, link, numSamples);
    const CompressorKernels::ChunkSettings smoothed { thresholdDb, kneeDb, invRatio, link, makeupDb, mix };

    // 2. Side-chain filter and detectors (peak levels, or mean squares for RMS).
    alignas (64) float det0[maxLength], det1[maxLength];

    if (hpfActive)
    {
        if (settings.rmsDetector)
            stereo ? detect<true, true, true> (left, right, det0, det1, numSamples)
                   : detect<true, true, false> (left, right, det0, det1, numSamples);
        else
            stereo ? detect<true, false, true> (left, right, det0, det1, numSamples)
                   : detect<true, false, false> (left, right, det0, det1, numSamples);
    }
    else
    {
        if (settings.rmsDetector)
            stereo ? detect<false, true, true> (left, right, det0, det1, numSamples)
                   : detect<false, true, false> (left, right, det0, det1, numSamples);
        else
            stereo ? detect<false, false, true> (left, right, det0, det1, numSamples)
                   : detect<false, false, false> (left, right, det0, det1, numSamples);
    }

    // 3. Stereo link, level in dB and the static curve, vectorised. A mono
    // channel 1 sees channel 0's level, so its target is channel 0's.
    alignas (64) float target0[maxLength], target1[maxLength];
    CompressorKernels::reductionTargets (det0, stereo ? det1 : nullptr, settings.rmsDetector, smoothed,
                                         target0, target1, numSamples);

    // 4. Attack and release ballistics.
    alignas (64) float reduction0[maxLength], reduction1[maxLength];
    const auto* channel1Target = stereo ? target1 : target0;

    if (settings.autoRelease)
        followReduction<true> (target0, channel1Target, reduction0, reduction1, numSamples);
    else
        followReduction<false> (target0, channel1Target, reduction0, reduction1, numSamples);

    // 5. Gain, dry/wet mix and the meter taps, vectorised.
    CompressorKernels::applyGains (left, right, reduction0, reduction1, smoothed, numSamples,
                                   chunkInputPeak, chunkReductionDb);
}

template <bool highPass, bool rms, bool stereo>
void CompressorCore::detect (const float* left, const float* right, float* det0, float* det1, int numSamples) noexcept
{
    constexpr int channels = stereo ? 2 : 1;
    const float* const in[2] { left, right };
    float* const out[2] { det0, det1 };

    // Locals, so the recursions stay in registers rather than in memory the
    // output arrays might alias.
    double s1[2] { z1[0], z1[1] }, s2[2] { z2[0], z2[1] };
    float ms[2] { meanSquare[0], meanSquare[1] }, peak[2] { peakEnv[0], peakEnv[1] };
    const auto fb0 = b0, fb1 = b1, fb2 = b2, fa1 = a1, fa2 = a2;
    const auto msCoeff = rmsCoeff, decay = peakDecayCoeff;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto d = in[c][i];

            if constexpr (highPass)
            {
                const auto x = static_cast<double> (d);
                const auto y = fb0 * x + s1[c];
                s1[c] = fb1 * x - fa1 * y + s2[c];
                s2[c] = fb2 * x - fa2 * y;
                d = static_cast<float> (y);
            }

            if constexpr (rms)
            {
                ms[c] = (1.0f - msCoeff) * d * d + msCoeff * ms[c];
                out[c][i] = ms[c];
            }
            else
            {
                peak[c] = std::max (decay * peak[c], std::abs (d));
                out[c][i] = peak[c];
            }
        }
    }

    for (int c = 0; c < channels; ++c)
    {
        z1[c] = s1[c];
        z2[c] = s2[c];
        meanSquare[c] = ms[c];
        peakEnv[c] = peak[c];
    }
}

template <bool autoRelease>
void CompressorCore::followReduction (const float* target0, const float* target1, float* reduction0, float* reduction1,
                                      int numSamples) noexcept
{
    const auto fs = static_cast<float> (sampleRate);
    const auto attack = attackCoeff, manualRelease = releaseCoeff;
    const auto seriesIsExact = autoReleaseSeriesIsExact (fs);
    float state[2] { gainReductionDb[0], gainReductionDb[1] };
    const float* const targets[2] { target0, target1 };
    float* const out[2] { reduction0, reduction1 };

    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto target = targets[c][i];
            auto release = manualRelease;

            if constexpr (autoRelease)
            {
                const auto releaseMs = std::min (std::abs (state[c]) * 45.0f + 60.0f, 1500.0f);
                release = autoReleaseCoeff (-1.0f / (releaseMs * 0.001f * fs), seriesIsExact);
            }

            const auto coeff = target < state[c] ? attack : release;
            state[c] = (1.0f - coeff) * target + coeff * state[c];
            out[c][i] = state[c];
        }
    }

    gainReductionDb[0] = state[0];
    gainReductionDb[1] = state[1];
}
