#include "dsp/CompressorCore.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float levelFloor = 1.0e-9f; // -180 dB keeps silence finite in the log domain

    /** Static soft-knee curve: gain reduction in dB (zero or negative). */
    inline float staticReductionDb (float overDb, float slope, float kneeDb) noexcept
    {
        if (kneeDb > 0.01f && -kneeDb < 2.0f * overDb && 2.0f * overDb < kneeDb)
        {
            const auto x = overDb + kneeDb * 0.5f;
            return slope * x * x / (2.0f * kneeDb);
        }

        return overDb > 0.0f ? slope * overDb : 0.0f;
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
    if (numSamples <= 0)
        return;

    const auto fs = static_cast<float> (sampleRate);
    const auto k = smoothCoeff;
    const auto thresholdTarget = settings.thresholdDb;
    const auto invRatioTarget = 1.0f / settings.ratio;
    const auto kneeTarget = settings.kneeDb;
    const auto makeupTarget = settings.autoMakeup ? autoMakeupDb (settings.thresholdDb, settings.ratio)
                                                  : settings.makeupDb;
    const auto mixTarget = settings.mixPercent * 0.01f;
    const auto linkTarget = settings.linkPercent * 0.01f;
    const auto numDetectors = right != nullptr ? 2 : 1;

    for (int i = 0; i < numSamples; ++i)
    {
        smoothThresholdDb += (thresholdTarget - smoothThresholdDb) * k;
        smoothKneeDb += (kneeTarget - smoothKneeDb) * k;
        smoothInvRatio += (invRatioTarget - smoothInvRatio) * k;
        smoothMix += (mixTarget - smoothMix) * k;
        smoothMakeupDb += (makeupTarget - smoothMakeupDb) * k;
        smoothLink += (linkTarget - smoothLink) * k;

        const float x[2] { left[i], right != nullptr ? right[i] : left[i] };

        float det[2];

        for (int c = 0; c < numDetectors; ++c)
        {
            auto d = x[c];

            if (hpfActive)
            {
                const auto in = static_cast<double> (d);
                const auto y = b0 * in + z1[c];
                z1[c] = b1 * in - a1 * y + z2[c];
                z2[c] = b2 * in - a2 * y;
                d = static_cast<float> (y);
            }

            if (settings.rmsDetector)
            {
                meanSquare[c] = (1.0f - rmsCoeff) * d * d + rmsCoeff * meanSquare[c];
                det[c] = std::sqrt (meanSquare[c]) * 1.4142135f; // a steady sine reads at its peak
            }
            else
            {
                peakEnv[c] = std::max (peakDecayCoeff * peakEnv[c], std::abs (d));
                det[c] = peakEnv[c];
            }
        }

        if (numDetectors == 1)
            det[1] = det[0];

        const auto loudest = std::max (det[0], det[1]);
        const auto slope = smoothInvRatio - 1.0f;
        float gain[2];

        // Channel 1 runs in mono too, so both states stay equal.
        for (int c = 0; c < 2; ++c)
        {
            const auto level = det[c] + (loudest - det[c]) * smoothLink;
            const auto levelDb = 20.0f * std::log10 (std::max (level, levelFloor));
            const auto target = staticReductionDb (levelDb - smoothThresholdDb, slope, smoothKneeDb);

            auto release = releaseCoeff;

            if (settings.autoRelease)
            {
                const auto releaseMs = std::min (std::abs (gainReductionDb[c]) * 45.0f + 60.0f, 1500.0f);
                release = std::exp (-1.0f / (releaseMs * 0.001f * fs));
            }

            const auto coeff = target < gainReductionDb[c] ? attackCoeff : release;
            gainReductionDb[c] = (1.0f - coeff) * target + coeff * gainReductionDb[c];
            gain[c] = std::pow (10.0f, (smoothMakeupDb + gainReductionDb[c]) * 0.05f);
        }

        left[i] = (gain[0] * x[0] - x[0]) * smoothMix + x[0];

        if (right != nullptr)
            right[i] = (gain[1] * x[1] - x[1]) * smoothMix + x[1];

        chunkReductionDb = std::max (chunkReductionDb, -std::min (gainReductionDb[0], gainReductionDb[1]));
        chunkInputPeak = std::max ({ chunkInputPeak, std::abs (x[0]), std::abs (x[1]) });
    }
}
