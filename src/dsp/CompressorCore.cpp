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

    /** The auto-release coefficient exp(-1 / (time * fs)), time = min(|g| * 45 + 60,
        1500) ms, for a gain-reduction state g. It lies on the per-sample
        recursion, so it is computed with a short chain: 1 - exp(-w) by its
        [2/2] Pade form with a single division, which for the argument's range
        (w below 1/480 from 8 kHz up) is within one float rounding of the
        library's exp. Below 8 kHz the library's exp itself. */
    class AutoReleaseCoefficient
    {
    public:
        explicit AutoReleaseCoefficient (float fs) noexcept
            : sampleRate (fs),
              k (1000.0f / (45.0f * fs)),
              halfK (0.5f * k),
              kSquaredOver12 (k * k / 12.0f),
              clamped (std::exp (-1.0f / (1500.0f * 0.001f * fs))),
              padeIsExact (fs >= 8000.0f)
        {
        }

        float operator() (float g) const noexcept
        {
            if (! padeIsExact)
                return std::exp (-1.0f / (std::min (std::abs (g) * 45.0f + 60.0f, 1500.0f) * 0.001f * sampleRate));

            // y is the time in ms over 45, so w = k / y; the 1500 ms clamp is a select off the chain.
            const auto y = 1.3333334f + std::abs (g);
            const auto oneMinusCoeff = k * y / ((y + halfK) * y + kSquaredOver12);
            return g < -32.0f ? clamped : 1.0f - oneMinusCoeff;
        }

    private:
        float sampleRate, k, halfK, kSquaredOver12, clamped;
        bool padeIsExact;
    };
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
                // b1 x + z2 does not wait for y, which shortens the recursion; in
                // double the changed rounding never reaches the float output.
                s1[c] = (fb1 * x + s2[c]) - fa1 * y;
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
    const auto attack = attackCoeff, oneMinusAttack = 1.0f - attackCoeff;
    const auto release = releaseCoeff, oneMinusRelease = 1.0f - releaseCoeff;
    const AutoReleaseCoefficient autoReleaseCoeff (static_cast<float> (sampleRate));
    float state[2] { gainReductionDb[0], gainReductionDb[1] };
    const float* const targets[2] { target0, target1 };
    float* const out[2] { reduction0, reduction1 };

    // (1 - coeff) * target + coeff * state, with coeff the attack coefficient when
    // the reduction deepens, else the release one; the recursion through state
    // is the chunk's critical path, so each form keeps it short.
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto target = targets[c][i];
            const auto g = state[c];

            if constexpr (autoRelease)
            {
                // A branch, so that while attacking the release maths stays off the chain.
                if (target < g)
                {
                    state[c] = oneMinusAttack * target + attack * g;
                }
                else
                {
                    const auto coeff = autoReleaseCoeff (g);
                    state[c] = (1.0f - coeff) * target + coeff * g;
                }
            }
            else
            {
                // Both candidates, then a select: no branch to mispredict on noisy levels.
                const auto attacked = oneMinusAttack * target + attack * g;
                const auto released = oneMinusRelease * target + release * g;
                state[c] = target < g ? attacked : released;
            }

            out[c][i] = state[c];
        }
    }

    gainReductionDb[0] = state[0];
    gainReductionDb[1] = state[1];
}
