#include "dsp/CompressorKernels.h"

#include <algorithm>
#include <cmath>

#if TAVIK_HAVE_HIGHWAY

// Highway compiles this file once per instruction-set target (SSE4, AVX2,
// AVX-512, NEON, ...) and dispatches to the best one the CPU has at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/CompressorKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

HWY_BEFORE_NAMESPACE();
namespace CompressorKernels
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    // At most 16 lanes, so a chunk's tail fits a small local buffer on every target.
    using D = hn::CappedTag<float, 16>;
    constexpr size_t tailCapacity = 16;

    /** Runs body (offset, inputs, outputs) over whole vectors, then over the
        zero-padded remainder copied through small local buffers. */
    template <size_t numIn, size_t numOut, class Body>
    HWY_INLINE void forEachVector (const float* const (&in)[numIn], float* const (&out)[numOut], size_t n, Body&& body)
    {
        const D d;
        const auto lanes = hn::Lanes (d);
        size_t i = 0;

        for (; i + lanes <= n; i += lanes)
            body (in, out, i);

        if (i == n)
            return;

        const auto rest = n - i;
        HWY_ALIGN float inTail[numIn][tailCapacity] {};
        HWY_ALIGN float outTail[numOut][tailCapacity] {};
        const float* tailIn[numIn];
        float* tailOut[numOut];

        for (size_t k = 0; k < numIn; ++k)
        {
            if (in[k] != nullptr)
                std::copy_n (in[k] + i, rest, inTail[k]);
            tailIn[k] = inTail[k];
        }

        for (size_t k = 0; k < numOut; ++k)
            tailOut[k] = outTail[k];

        body (tailIn, tailOut, size_t { 0 });

        for (size_t k = 0; k < numOut; ++k)
            if (out[k] != nullptr)
                std::copy_n (outTail[k], rest, out[k] + i);
    }

    /** 20 log10 (max (level, 1e-9)) through the static soft-knee curve. */
    HWY_INLINE hn::Vec<D> staticReductionDb (D d, hn::Vec<D> level, hn::Vec<D> thresholdDb, hn::Vec<D> kneeDb,
                                             hn::Vec<D> slope)
    {
        const auto levelDb = hn::Mul (hn::Set (d, 20.0f), hn::Log10 (d, hn::Max (level, hn::Set (d, 1.0e-9f))));
        const auto over = hn::Sub (levelDb, thresholdDb);
        const auto twiceOver = hn::Mul (hn::Set (d, 2.0f), over);
        const auto inKnee = hn::And (hn::Gt (kneeDb, hn::Set (d, 0.01f)),
                                     hn::And (hn::Lt (hn::Neg (kneeDb), twiceOver), hn::Lt (twiceOver, kneeDb)));
        const auto x = hn::Add (over, hn::Mul (kneeDb, hn::Set (d, 0.5f)));
        const auto knee = hn::Div (hn::Mul (hn::Mul (slope, x), x), hn::Mul (hn::Set (d, 2.0f), kneeDb));
        const auto line = hn::IfThenElseZero (hn::Gt (over, hn::Zero (d)), hn::Mul (slope, over));
        return hn::IfThenElse (inKnee, knee, line);
    }

    void ReductionTargets (const float* det0, const float* det1, bool rms, const ChunkSettings& settings,
                           float* target0, float* target1, int numSamples)
    {
        const D d;
        const float* const in[] { det0, det1, settings.thresholdDb, settings.kneeDb, settings.invRatio, settings.link };
        float* const out[] { target0, target1 };
        const auto stereo = det1 != nullptr;

        forEachVector (in, out, (size_t) numSamples, [&] (const float* const (&src)[6], float* const (&dst)[2], size_t i)
        {
            auto d0 = hn::LoadU (d, src[0] + i);
            auto d1 = stereo ? hn::LoadU (d, src[1] + i) : d0;

            if (rms)
            {
                // A steady sine reads at its peak.
                d0 = hn::Mul (hn::Sqrt (d0), hn::Set (d, 1.4142135f));
                d1 = stereo ? hn::Mul (hn::Sqrt (d1), hn::Set (d, 1.4142135f)) : d0;
            }

            const auto threshold = hn::LoadU (d, src[2] + i);
            const auto knee = hn::LoadU (d, src[3] + i);
            const auto slope = hn::Sub (hn::LoadU (d, src[4] + i), hn::Set (d, 1.0f));
            const auto link = hn::LoadU (d, src[5] + i);
            const auto loudest = hn::Max (d0, d1);

            const auto level0 = hn::Add (d0, hn::Mul (hn::Sub (loudest, d0), link));
            hn::StoreU (staticReductionDb (d, level0, threshold, knee, slope), d, dst[0] + i);

            if (stereo)
            {
                const auto level1 = hn::Add (d1, hn::Mul (hn::Sub (loudest, d1), link));
                hn::StoreU (staticReductionDb (d, level1, threshold, knee, slope), d, dst[1] + i);
            }
        });
    }

    void ApplyGains (float* left, float* right, const float* reduction0, const float* reduction1,
                     const ChunkSettings& settings, int numSamples, float* inputPeak, float* deepestReductionDb)
    {
        const D d;
        const float* const in[] { left, right, reduction0, reduction1, settings.makeupDb, settings.mix };
        float* const out[] { left, right };
        const auto stereo = right != nullptr;
        // 10^(x / 20) as exp (x * ln(10) / 20).
        const auto dbToExponent = hn::Set (d, 0.05f * 2.302585093f);
        auto peak = hn::Zero (d);
        auto deepest = hn::Zero (d);

        forEachVector (in, out, (size_t) numSamples, [&] (const float* const (&src)[6], float* const (&dst)[2], size_t i)
        {
            const auto makeup = hn::LoadU (d, src[4] + i);
            const auto mix = hn::LoadU (d, src[5] + i);
            const auto gr0 = hn::LoadU (d, src[2] + i);
            const auto gr1 = hn::LoadU (d, src[3] + i);
            const auto x0 = hn::LoadU (d, src[0] + i);

            const auto gain0 = hn::Exp (d, hn::Mul (hn::Add (makeup, gr0), dbToExponent));
            hn::StoreU (hn::Add (hn::Mul (hn::Sub (hn::Mul (gain0, x0), x0), mix), x0), d, dst[0] + i);
            peak = hn::Max (peak, hn::Abs (x0));
            deepest = hn::Max (deepest, hn::Neg (hn::Min (gr0, gr1)));

            if (stereo)
            {
                const auto x1 = hn::LoadU (d, src[1] + i);
                const auto gain1 = hn::Exp (d, hn::Mul (hn::Add (makeup, gr1), dbToExponent));
                hn::StoreU (hn::Add (hn::Mul (hn::Sub (hn::Mul (gain1, x1), x1), mix), x1), d, dst[1] + i);
                peak = hn::Max (peak, hn::Abs (x1));
            }
        });

        *inputPeak = std::max (*inputPeak, hn::GetLane (hn::MaxOfLanes (d, peak)));
        *deepestReductionDb = std::max (*deepestReductionDb, hn::GetLane (hn::MaxOfLanes (d, deepest)));
    }
}
}
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace CompressorKernels
{
    HWY_EXPORT (ReductionTargets);
    HWY_EXPORT (ApplyGains);

    void reductionTargets (const float* det0, const float* det1, bool rms, const ChunkSettings& settings,
                           float* target0, float* target1, int numSamples) noexcept
    {
        HWY_DYNAMIC_DISPATCH (ReductionTargets) (det0, det1, rms, settings, target0, target1, numSamples);
    }

    void applyGains (float* left, float* right, const float* reduction0, const float* reduction1,
                     const ChunkSettings& settings, int numSamples, float& inputPeak, float& deepestReductionDb) noexcept
    {
        HWY_DYNAMIC_DISPATCH (ApplyGains) (left, right, reduction0, reduction1, settings, numSamples,
                                           &inputPeak, &deepestReductionDb);
    }

    void prepare() noexcept
    {
        // The first dispatched call detects the CPU; zero-length calls do only that.
        float unused = 0.0f;
        reductionTargets (nullptr, nullptr, false, {}, nullptr, nullptr, 0);
        applyGains (nullptr, nullptr, nullptr, nullptr, {}, 0, unused, unused);
    }
}
#endif

#else // plain scalar path: the same formulas with the C++ library's maths

namespace CompressorKernels
{
    namespace
    {
        float staticReductionDb (float level, float thresholdDb, float kneeDb, float slope) noexcept
        {
            const auto over = 20.0f * std::log10 (std::max (level, 1.0e-9f)) - thresholdDb;

            if (kneeDb > 0.01f && -kneeDb < 2.0f * over && 2.0f * over < kneeDb)
            {
                const auto x = over + kneeDb * 0.5f;
                return slope * x * x / (2.0f * kneeDb);
            }

            return over > 0.0f ? slope * over : 0.0f;
        }
    }

    void reductionTargets (const float* det0, const float* det1, bool rms, const ChunkSettings& s,
                           float* target0, float* target1, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto d0 = det0[i];
            auto d1 = det1 != nullptr ? det1[i] : d0;

            if (rms)
            {
                // A steady sine reads at its peak.
                d0 = std::sqrt (d0) * 1.4142135f;
                d1 = det1 != nullptr ? std::sqrt (d1) * 1.4142135f : d0;
            }

            const auto loudest = std::max (d0, d1);
            const auto slope = s.invRatio[i] - 1.0f;
            target0[i] = staticReductionDb (d0 + (loudest - d0) * s.link[i], s.thresholdDb[i], s.kneeDb[i], slope);

            if (det1 != nullptr)
                target1[i] = staticReductionDb (d1 + (loudest - d1) * s.link[i], s.thresholdDb[i], s.kneeDb[i], slope);
        }
    }

    void applyGains (float* left, float* right, const float* reduction0, const float* reduction1,
                     const ChunkSettings& s, int numSamples, float& inputPeak, float& deepestReductionDb) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x0 = left[i];
            const auto gain0 = std::pow (10.0f, (s.makeupDb[i] + reduction0[i]) * 0.05f);
            left[i] = (gain0 * x0 - x0) * s.mix[i] + x0;
            inputPeak = std::max (inputPeak, std::abs (x0));
            deepestReductionDb = std::max (deepestReductionDb, -std::min (reduction0[i], reduction1[i]));

            if (right != nullptr)
            {
                const auto x1 = right[i];
                const auto gain1 = std::pow (10.0f, (s.makeupDb[i] + reduction1[i]) * 0.05f);
                right[i] = (gain1 * x1 - x1) * s.mix[i] + x1;
                inputPeak = std::max (inputPeak, std::abs (x1));
            }
        }
    }

    void prepare() noexcept {}
}

#endif
