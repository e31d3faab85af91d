#include "dsp/CompressorKernels.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace CompressorKernels
{
    namespace
    {
        /** 20 log10 (max (level, 1e-9)) through the static soft-knee curve. */
        float staticReductionDb (float level, float thresholdDb, float kneeDb, float invRatio) noexcept
        {
            const auto over = 20.0f * std::log10 (std::max (level, 1.0e-9f)) - thresholdDb;
            const auto slope = invRatio - 1.0f;

            if (kneeDb > 0.01f && -kneeDb < 2.0f * over && 2.0f * over < kneeDb)
            {
                const auto x = over + kneeDb * 0.5f;
                return slope * x * x / (2.0f * kneeDb);
            }

            return over > 0.0f ? slope * over : 0.0f;
        }
    }

    void glideScalar (Glide& glide, int numSamples) noexcept
    {
        // All eight lanes in step: two whole vectors, whatever the compiler makes of them.
        auto& y = glide.value;
        const auto& target = glide.target;
        const auto k = glide.coefficient;

        for (int i = 0; i < numSamples; ++i)
        {
            // A step that rounds back to the value itself would leave it short of
            // the target for good (a make-up of 3 dB stuck at 2.9999 dB): it lands.
            for (int j = 0; j < 8; ++j)
            {
                const auto next = y[j] + (target[j] - y[j]) * k;
                y[j] = std::equal_to<float>() (next, y[j]) ? target[j] : next;
            }

            for (int j = 0; j < Glide::count; ++j)
                glide.out[j][i] = y[j];
        }

        for (int j = 0; j < Glide::count; ++j)
            std::fill (glide.out[j] + numSamples, glide.out[j] + paddedLength (numSamples), y[j]);
    }

    void processScalar (float* left, float* right, int numSamples, const ChunkSettings& s, const Coefficients& c,
                        const ChannelStates& states, float& inputPeak, float& deepestReductionDb, float& outputPeak,
                        Glide* glide, Key* key) noexcept
    {
        auto loudestOut = magnitudeBitsOf (outputPeak);

        if (glide != nullptr)
            glideScalar (*glide, numSamples);

        const auto fs = static_cast<float> (c.sampleRate);
        // The detectors' channels: the signal's, or the key's.
        const auto* detectLeft = key != nullptr ? key->left : left;
        const auto* detectRight = key != nullptr ? key->right : right;
        const auto channels = detectRight != nullptr ? 2 : 1;
        // A one-channel signal keyed by two channels takes the left detector alone.
        const auto bothReductions = right != nullptr || key == nullptr;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x[2] { left[i], right != nullptr ? right[i] : left[i] };
            float k[2] { detectLeft[i], detectRight != nullptr ? detectRight[i] : detectLeft[i] };

            // A detector sample that is not finite, the signal's or a key's, reads as silence.
            for (auto& v : k)
                v = std::isfinite (v) ? v : 0.0f;

            float det[2] {};

            if (key != nullptr)
                key->peak = std::max ({ key->peak, std::abs (k[0]), std::abs (k[1]) });

            for (int ch = 0; ch < channels; ++ch)
            {
                auto d = k[ch];

                if (c.highPass)
                {
                    const auto in = static_cast<double> (d);
                    const auto y = c.b0 * in + states.z1[ch];
                    states.z1[ch] = c.b1 * in - c.a1 * y + states.z2[ch];
                    states.z2[ch] = c.b2 * in - c.a2 * y;
                    d = static_cast<float> (y);
                }

                if (c.rmsDetector)
                {
                    states.meanSquare[ch] = (1.0f - c.rmsAverage) * d * d + c.rmsAverage * states.meanSquare[ch];
                    det[ch] = std::sqrt (states.meanSquare[ch]) * 1.4142135f;
                }
                else
                {
                    states.peakEnv[ch] = std::max (c.peakDecay * states.peakEnv[ch], std::abs (d));
                    det[ch] = states.peakEnv[ch];
                }
            }

            if (channels == 1)
                det[1] = det[0];

            const auto loudest = std::max (det[0], det[1]);
            float gain[2] {};

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto level = det[ch] + (loudest - det[ch]) * s.link[i];
                auto target = staticReductionDb (level, s.thresholdDb[i], s.kneeDb[i], s.invRatio[i]);
                if (states.hold != nullptr)
                    target = states.hold->push (ch, target);
                auto& g = states.gainReductionDb[ch];

                auto releaseCoeff = c.release;
                if (c.autoRelease)
                    releaseCoeff = std::exp (-1.0f / (std::min (std::abs (g) * 45.0f + 60.0f, 1500.0f) * 0.001f * fs));

                const auto coeff = target < g ? c.attack : releaseCoeff;
                g = (1.0f - coeff) * target + coeff * g;
                gain[ch] = std::pow (10.0f, (s.makeupDb[i] + g) * 0.05f);
            }

            left[i] = (gain[0] * x[0] - x[0]) * s.mix[i] + x[0];
            loudestOut = std::max (loudestOut, magnitudeBitsOf (left[i]));
            if (right != nullptr)
            {
                right[i] = (gain[1] * x[1] - x[1]) * s.mix[i] + x[1];
                loudestOut = std::max (loudestOut, magnitudeBitsOf (right[i]));
            }

            deepestReductionDb = std::max (deepestReductionDb,
                                           bothReductions ? -std::min (states.gainReductionDb[0], states.gainReductionDb[1])
                                                          : -states.gainReductionDb[0]);
            inputPeak = std::max ({ inputPeak, std::abs (x[0]), std::abs (x[1]) });
        }

        outputPeak = std::bit_cast<float> (loudestOut);
    }
}

#if ! TAVIK_HAVE_HIGHWAY
namespace CompressorKernels
{
    void process (float* left, float* right, int numSamples, const ChunkSettings& settings,
                  const Coefficients& coefficients, const ChannelStates& states,
                  float& inputPeak, float& deepestReductionDb, float& outputPeak, Glide* glide, Key* key) noexcept
    {
        processScalar (left, right, numSamples, settings, coefficients, states, inputPeak, deepestReductionDb,
                       outputPeak, glide, key);
    }

    void prepare() noexcept {}
}
#endif
