#include "dsp/CompressorCore.h"

#include "dsp/CompressorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

void CompressorCore::prepare (double newSampleRate, const CompressorSettings& newSettings) noexcept
{
    sampleRate = newSampleRate;
    settings = newSettings;

    const auto fs = static_cast<float> (sampleRate);
    peakDecayCoeff = std::exp (-1.0f / (fs * 0.012f));
    rmsCoeff = std::exp (-1.0f / (fs * 0.02f));
    smoothCoeff = 1.0f - rmsCoeff;

    resetState();
    taps = {};

    updateCoefficients();
    CompressorKernels::prepare();
    snapSmoothers();
}

void CompressorCore::prepareLookahead (int maxSamples)
{
    longestLookahead = std::max (0, maxSamples);
    hold.prepare (longestLookahead + 1);
    lookahead = 0;
}

void CompressorCore::setLookahead (int samples) noexcept
{
    samples = std::clamp (samples, 0, longestLookahead);

    if (samples == lookahead)
        return;

    // Off and on again starts from an empty window: nothing held from before.
    if (lookahead == 0)
        hold.clear();

    lookahead = samples;
    hold.setWindow (samples + 1);
}

void CompressorCore::snapSmoothers() noexcept
{
    smoothThresholdDb = settings.thresholdDb;
    smoothInvRatio = 1.0f / settings.ratio;
    smoothKneeDb = settings.kneeDb;
    smoothMakeupDb = settings.effectiveMakeupDb();
    smoothMix = settings.mixPercent * 0.01f;
    smoothLink = settings.linkPercent * 0.01f;
}

void CompressorCore::setSettings (const CompressorSettings& newSettings) noexcept
{
    // Every block brings the settings; the coefficients' exponentials and the filter's
    // sine and cosine are worth computing only when their inputs move.
    const auto same = [] (float a, float b) { return std::equal_to<float>() (a, b); };
    const auto coefficientsMove = ! same (newSettings.attackMs, settings.attackMs)
                                  || ! same (newSettings.releaseMs, settings.releaseMs)
                                  || ! same (newSettings.scHpHz, settings.scHpHz);
    settings = newSettings;

    if (coefficientsMove)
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

    hold.clear();
}

bool CompressorCore::hasFiniteState() const noexcept
{
    for (int c = 0; c < 2; ++c)
        if (! (std::isfinite (peakEnv[c]) && std::isfinite (meanSquare[c]) && std::isfinite (gainReductionDb[c])
               && std::isfinite (z1[c]) && std::isfinite (z2[c])))
            return false;

    return true;
}

bool CompressorCore::isSilenceIntoARestingDetector (const float* left, const float* right, const float* keyLeft,
                                                    const float* keyRight, int numSamples) const noexcept
{
    // Only the states the current settings' kernel reads and writes; a reduction that is not
    // a finite value at or below zero, or the programme-dependent release, takes the kernel.
    const auto* level = settings.rmsDetector ? meanSquare : peakEnv;
    const auto zero = [] (auto x) { return std::fpclassify (x) == FP_ZERO; };

    for (int c = 0; c < 2; ++c)
    {
        const auto releasing = std::isfinite (gainReductionDb[c]) && ! (gainReductionDb[c] > 0.0f);

        if (! (zero (level[c]) && (! hpfActive || (zero (z1[c]) && zero (z2[c])))
               && (zero (gainReductionDb[c]) || (releasing && ! settings.autoRelease))))
            return false;
    }

    // The detector's input too, when a key drives it: the signal alone decides only the output.
    return isSilent (left, numSamples) && (right == nullptr || isSilent (right, numSamples))
           && (keyLeft == nullptr || isSilent (keyLeft, numSamples))
           && (keyRight == nullptr || isSilent (keyRight, numSamples));
}

bool CompressorCore::isSilent (const float* samples, int numSamples) noexcept
{
    // Either zero, by the bits: a denormal input is not silence here.
    std::uint32_t bits = 0;

    for (int i = 0; i < numSamples; ++i)
        bits |= CompressorKernels::magnitudeBitsOf (samples[i]);

    return bits == 0;
}

void CompressorCore::process (float* left, float* right, int numSamples) noexcept
{
    process (left, right, nullptr, nullptr, numSamples);
}

void CompressorCore::process (float* left, float* right, const float* keyLeft, const float* keyRight,
                              int numSamples) noexcept
{
    const auto at = [] (auto* samples, int offset) { return samples != nullptr ? samples + offset : nullptr; };

    for (int offset = 0; offset < numSamples; offset += CompressorKernels::maxLength)
        processChunk (left + offset, at (right, offset), at (keyLeft, offset), at (keyRight, offset),
                      std::min (CompressorKernels::maxLength, numSamples - offset));
}

void CompressorCore::processChunk (float* left, float* right, const float* keyLeft, const float* keyRight,
                                   int numSamples) noexcept
{
    // The setting smoothers do not depend on the signal. A smoother whose next step
    // rounds back to itself stays there: its chunk is that one value. The others
    // glide into their arrays, beside the kernel's own work.
    using CompressorKernels::Glide;
    constexpr auto maxLength = CompressorKernels::maxLength;
    alignas (64) float values[Glide::count][maxLength];
    float* const smoothers[Glide::count] { &smoothThresholdDb, &smoothKneeDb, &smoothInvRatio,
                                        &smoothLink, &smoothMakeupDb, &smoothMix };
    const auto makeupTarget = settings.autoMakeup ? autoMakeupDb (settings.thresholdDb, settings.ratio)
                                                  : settings.makeupDb;
    // Every field given, spare lanes included: a chunk of 16 samples notices zeroing the whole.
    Glide glide { { smoothThresholdDb, smoothKneeDb, smoothInvRatio, smoothLink, smoothMakeupDb, smoothMix, 0.0f, 0.0f },
                  { settings.thresholdDb, settings.kneeDb, 1.0f / settings.ratio, settings.linkPercent * 0.01f,
                    makeupTarget, settings.mixPercent * 0.01f, 0.0f, 0.0f },
                  smoothCoeff,
                  { values[0], values[1], values[2], values[3], values[4], values[5] } };
    CompressorKernels::ChunkSetting smoothed[Glide::count];
    auto anyMoves = false;

    for (int j = 0; j < Glide::count; ++j)
    {
        auto y = glide.value[j];
        auto next = y + (glide.target[j] - y) * glide.coefficient;

        // A step that rounds back to the value itself lands on the target, as in the
        // kernels' glide: the chunk is then that one value.
        if (std::equal_to<float>() (next, y) && ! std::equal_to<float>() (y, glide.target[j]))
            y = next = glide.value[j] = *smoothers[j] = glide.target[j];

        const auto moves = next < y || y < next;
        smoothed[j] = { moves ? values[j] : nullptr, moves ? 0.0f : y };
        anyMoves = anyMoves || moves;
    }

    // A one-channel signal keyed by two channels follows the louder key channel
    // whatever the link: it has no second channel of its own to link with.
    const auto monoKeyedByStereo = right == nullptr && keyLeft != nullptr && keyRight != nullptr;
    const CompressorKernels::ChunkSettings chunkSettings { smoothed[0], smoothed[1], smoothed[2],
                                                           monoKeyedByStereo ? CompressorKernels::ChunkSetting { nullptr, 1.0f }
                                                                             : smoothed[3],
                                                           smoothed[4], smoothed[5] };
    const auto settle = [&]
    {
        for (int j = 0; j < Glide::count; ++j)
            if (smoothed[j].perSample != nullptr)
                *smoothers[j] = glide.value[j];
    };

    // Digital silence into a compressor whose detector rests at zero comes out as +0 (the gain
    // and the mix of a zero are a zero, whatever the settings), and the kernel's reduction
    // target is +0 for every sample. With the manual release its ballistics then come down to
    // g = release g, one rounding as in the kernel; at rest (g zero) nothing changes at all.
    if (isSilenceIntoARestingDetector (left, right, keyLeft, keyRight, numSamples))
    {
        if (anyMoves)
        {
            CompressorKernels::glideScalar (glide, numSamples);
            settle();
        }

        // A reduction at or below zero only shrinks towards zero here (0 < c < 1 and rounding is
        // monotonic), so the chunk's deepest is its first sample's; a zero stays as it is.
        auto g0 = gainReductionDb[0], g1 = gainReductionDb[1];
        const auto zero = [] (float x) { return std::fpclassify (x) == FP_ZERO; };

        if (! (zero (g0) && zero (g1)))
        {
            g0 = releaseCoeff * g0;
            g1 = releaseCoeff * g1;
            taps.reductionDb = std::max (taps.reductionDb, std::max (0.0f, -std::min (g0, g1)));

            // Both channels in one loop, so their chains overlap; linked channels are usually equal.
            if (std::memcmp (&g0, &g1, sizeof g0) == 0)
            {
                for (int i = 1; i < numSamples; ++i)
                    g0 = releaseCoeff * g0;
                g1 = g0;
            }
            else
            {
                for (int i = 1; i < numSamples; ++i)
                {
                    g0 = releaseCoeff * g0;
                    g1 = releaseCoeff * g1;
                }
            }

            gainReductionDb[0] = g0;
            gainReductionDb[1] = g1;
        }
        // Every target of this chunk was zero: the hold's window is as good as empty.
        hold.clear();
        std::fill (left, left + numSamples, 0.0f);

        if (right != nullptr)
            std::fill (right, right + numSamples, 0.0f);

        return;
    }
    const CompressorKernels::Coefficients coefficients { sampleRate, hpfActive, settings.rmsDetector,
                                                         settings.autoRelease, b0, b1, b2, a1, a2,
                                                         peakDecayCoeff, rmsCoeff, attackCoeff, releaseCoeff };
    const CompressorKernels::ChannelStates states { peakEnv, meanSquare, gainReductionDb, z1, z2,
                                                    lookahead > 0 ? &hold : nullptr };

    onlySilence = false;

    CompressorKernels::Key key { keyLeft, keyRight, taps.keyPeak };
    CompressorKernels::process (left, right, numSamples, chunkSettings, coefficients, states, taps.inputPeak,
                                taps.reductionDb, taps.outputPeak, anyMoves ? &glide : nullptr,
                                keyLeft != nullptr ? &key : nullptr);
    taps.keyPeak = key.peak;

    settle();
}
