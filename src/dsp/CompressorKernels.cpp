#include "dsp/CompressorKernels.h"

#if TAVIK_HAVE_HIGHWAY

#include <algorithm>
#include <functional>

// Highway compiles this file once per instruction-set target (SSSE3, SSE4,
// AVX2, AVX-512, NEON, ...) and dispatches to the best one the CPU has at run
// time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/CompressorKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

// How a chunk is scheduled. The recursions (filter, detector, ballistics) are
// latency chains of a few operations per sample; everything between them
// (level in dB, static curve, gain) is independent from sample to sample and
// runs across vectors of samples. Both channels of a sample share one small
// vector, so the two channels' chains cost one. The detector runs a little
// ahead of the ballistics in the same loop, so the processor overlaps their
// chains; each block's static curve is computed in between, well before the
// ballistics reach it.

HWY_BEFORE_NAMESPACE();
namespace CompressorKernels
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

    // One lane only: no room for a frame of two channels.
    static void Process (float* left, float* right, int numSamples, const ChunkSettings& settings,
                         const Coefficients& coefficients, const ChannelStates& states,
                         float* inputPeak, float* deepestReductionDb, float* outputPeak, Glide* glide, Key* key)
    {
        processScalar (left, right, numSamples, settings, coefficients, states, *inputPeak, *deepestReductionDb,
                       *outputPeak, glide, key);
    }

#else

    /** Across samples, at most 8 lanes, so a pipeline block is whole vectors on
        every target. On AVX-512 CPUs the 512-bit operations would take an
        execution port from the recursions' small vectors, which costs more
        than the wider maths saves. */
    constexpr size_t maxLanes = 8;
    using DS = hn::CappedTag<float, maxLanes>;
    /** One frame: lane 0 the left (or only) channel, lane 1 the right. */
    using DF = hn::FixedTag<float, 2>;
    using DD = hn::FixedTag<double, 2>;
    using VF = hn::Vec<DF>;
    using VD = hn::Vec<DD>;

    constexpr size_t blockFrames = paddingQuantum;
    /** How far the detector runs ahead of the ballistics. */
    constexpr size_t leadFrames = 2 * blockFrames;

    /** A chunk's working arrays, frame-interleaved (left, right, left, ...). */
    struct Frames
    {
        HWY_ALIGN float input[2 * maxLength];
        HWY_ALIGN float key[2 * maxLength]; ///< filled only when a key drives the detectors
        HWY_ALIGN float detector[2 * maxLength];
        HWY_ALIGN float target[2 * maxLength];
        HWY_ALIGN float reduction[2 * maxLength];
    };

    enum class ReleaseMode
    {
        manual,
        automatic,       ///< from 8 kHz up
        automaticLowRate ///< below 8 kHz
    };

    /** The per-sample recursions of both channels at once. */
    template <bool highPass, bool rms, ReleaseMode releaseMode>
    class Recursions
    {
    public:
        Recursions (const Coefficients& c, const ChannelStates& s, Frames& f, bool keyed) noexcept
            : frames (f),
              detectorInput (keyed ? f.key : f.input),
              level (hn::LoadU (df, rms ? s.meanSquare : s.peakEnv)),
              reduction (hn::LoadU (df, s.gainReductionDb)),
              s1 (hn::LoadU (dd, s.z1)),
              s2 (hn::LoadU (dd, s.z2)),
              b0 (hn::Set (dd, c.b0)), b1 (hn::Set (dd, c.b1)), b2 (hn::Set (dd, c.b2)),
              a1 (hn::Set (dd, c.a1)), a2 (hn::Set (dd, c.a2)),
              decay (hn::Set (df, c.peakDecay)),
              average (hn::Set (df, c.rmsAverage)),
              oneMinusAverage (hn::Set (df, 1.0f - c.rmsAverage)),
              attack (hn::Set (df, c.attack)),
              oneMinusAttack (hn::Set (df, 1.0f - c.attack)),
              release (hn::Set (df, c.release)),
              oneMinusRelease (hn::Set (df, 1.0f - c.release))
        {
            // The automatic release time is min (|g| 45 + 60, 1500) ms for a
            // reduction state g (never positive), and the coefficient c = exp (-w)
            // with w = 1 / (time fs). With k = 1000 / (45 fs), w = k / (4/3 - g).
            // It sits on the ballistics' chain, so from 8 kHz up 1 - c comes from
            // its [1/1] Pade form w / (1 + w / 2) = k / (4/3 + k/2 - g), a single
            // division. Its relative error w^2 / 12 stays below 4e-7 there (w is at
            // most 1/480), far below what 1 - c loses when c is rounded to float.
            if constexpr (releaseMode == ReleaseMode::manual)
                return;

            const auto fs = static_cast<float> (c.sampleRate);
            const auto k = 1000.0 / (45.0 * fs);
            const auto offset = 4.0 / 3.0 + 0.5 * k;
            msToExponent = hn::Set (df, -1.0f / (0.001f * fs));
            padeNumerator = hn::Set (df, (float) k);
            padeOffset = hn::Set (df, (float) offset);
            // The 1500 ms ceiling (from 32 dB of reduction) by the same form, with
            // no exponential per chunk.
            longestRelease = hn::Set (df, (float) (k / (offset + 32.0)));
        }

        void save (const ChannelStates& s) const noexcept
        {
            hn::StoreU (level, df, rms ? s.meanSquare : s.peakEnv);
            hn::StoreU (reduction, df, s.gainReductionDb);
            hn::StoreU (s1, dd, s.z1);
            hn::StoreU (s2, dd, s.z2);
        }

        /** Filter and detector for frame i. */
        HWY_INLINE void detect (size_t i) noexcept
        {
            auto d = finite (hn::LoadU (df, detectorInput + 2 * i));

            if constexpr (highPass)
            {
                // Transposed direct form II in double; b1 x + z2 does not wait
                // for y, which keeps the recursion short.
                const auto x = hn::PromoteTo (dd, d);
                const auto y = hn::Add (hn::Mul (b0, x), s1);
                s1 = hn::NegMulAdd (a1, y, hn::Add (hn::Mul (b1, x), s2));
                s2 = hn::NegMulAdd (a2, y, hn::Mul (b2, x));
                d = hn::DemoteTo (df, y);
            }

            if constexpr (rms)
                level = hn::MulAdd (average, level, hn::Mul (hn::Mul (oneMinusAverage, d), d));
            else
                level = hn::Max (hn::Mul (decay, level), magnitude (d));

            hn::StoreU (level, df, frames.detector + 2 * i);
        }

        /** Frames i .. i + 3. The peak detector without filter takes a shorter
            chain than four single steps with the same result: scaling by the
            positive decay commutes exactly with max (rounding is monotonic), so
            max (c max (c p, a1), a2) = max (c (c p), max (c a1, a2)). */
        HWY_INLINE void detect4 (size_t i) noexcept
        {
            if constexpr (highPass || rms)
            {
                for (size_t k = 0; k < 4; ++k)
                    detect (i + k);
            }
            else
            {
                const auto* in = detectorInput + 2 * i;
                auto* out = frames.detector + 2 * i;
                const auto m1 = magnitude (finite (hn::LoadU (df, in)));
                const auto m2 = hn::Max (hn::Mul (decay, m1), magnitude (finite (hn::LoadU (df, in + 2))));
                const auto m3 = hn::Max (hn::Mul (decay, m2), magnitude (finite (hn::LoadU (df, in + 4))));
                const auto m4 = hn::Max (hn::Mul (decay, m3), magnitude (finite (hn::LoadU (df, in + 6))));
                const auto p1 = hn::Mul (decay, level);
                const auto p2 = hn::Mul (decay, p1);
                const auto p3 = hn::Mul (decay, p2);
                const auto p4 = hn::Mul (decay, p3);
                hn::StoreU (hn::Max (p1, m1), df, out);
                hn::StoreU (hn::Max (p2, m2), df, out + 2);
                hn::StoreU (hn::Max (p3, m3), df, out + 4);
                level = hn::Max (p4, m4);
                hn::StoreU (level, df, out + 6);
            }
        }

        /** Attack and release ballistics for frame i. */
        HWY_INLINE void follow (size_t i) noexcept
        {
            const auto target = hn::LoadU (df, frames.target + 2 * i);
            const auto g = reduction;
            const auto attacked = hn::MulAdd (attack, g, hn::Mul (oneMinusAttack, target));
            hn::Vec<DF> released;

            if constexpr (releaseMode != ReleaseMode::manual)
            {
                // (1 - c) target + c g as g + (1 - c) (target - g).
                released = hn::MulAdd (automaticReleaseStep (g), hn::Sub (target, g), g);
            }
            else
            {
                released = hn::MulAdd (release, g, hn::Mul (oneMinusRelease, target));
            }

            reduction = hn::IfThenElse (hn::Lt (target, g), attacked, released);
            hn::StoreU (reduction, df, frames.reduction + 2 * i);
        }

    private:
        /** d with a sample that is not finite read as silence, as a key's is: one
            infinity would otherwise push the state past the finite range, and the
            reset that follows lets the compressor go. */
        HWY_INLINE VF finite (VF d) const noexcept
        {
            return hn::IfThenElseZero (hn::IsFinite (d), d);
        }

        /** |d|, with a NaN read as 0 so that it cannot stick in the peak detector. */
        HWY_INLINE VF magnitude (VF d) const noexcept
        {
            return hn::Max (hn::Abs (d), hn::Zero (df));
        }

        /** 1 - c for the automatic release coefficient c at reduction state g. */
        HWY_INLINE VF automaticReleaseStep (VF g) const noexcept
        {
            if constexpr (releaseMode == ReleaseMode::automatic)
            {
                // Past 32 dB the time stays at 1500 ms: a select beside the chain.
                return hn::IfThenElse (hn::Lt (g, hn::Set (df, -32.0f)), longestRelease,
                                       hn::Div (padeNumerator, hn::Sub (padeOffset, g)));
            }
            else
            {
                const auto timeMs = hn::Min (hn::MulAdd (hn::Abs (g), hn::Set (df, 45.0f), hn::Set (df, 60.0f)),
                                             hn::Set (df, 1500.0f));
                return hn::Sub (hn::Set (df, 1.0f), hn::Exp (df, hn::Div (msToExponent, timeMs)));
            }
        }

        static constexpr DF df {};
        static constexpr DD dd {};

        Frames& frames;
        const float* const detectorInput;
        VF level, reduction;
        VD s1, s2;
        const VD b0, b1, b2, a1, a2;
        const VF decay, average, oneMinusAverage, attack, oneMinusAttack, release, oneMinusRelease;
        VF msToExponent, padeNumerator, padeOffset, longestRelease;
    };

    /** The setting smoothers, stepped beside the detector: their chain does not
        depend on the signal, so the processor overlaps it with the kernel's own.
        Lanes 0-3 and 4-7 of the glide in two small vectors, on every target. */
    class Glider
    {
    public:
        explicit Glider (Glide* g) noexcept
            : glide (g),
              low (hn::LoadU (d4, g != nullptr ? g->value : spare)),
              high (hn::LoadU (d4, g != nullptr ? g->value + 4 : spare)),
              lowTarget (hn::LoadU (d4, g != nullptr ? g->target : spare)),
              highTarget (hn::LoadU (d4, g != nullptr ? g->target + 4 : spare)),
              k (hn::Set (d4, g != nullptr ? g->coefficient : 0.0f))
        {
        }

        /** Frames up to end, in order. */
        HWY_INLINE void stepTo (size_t end) noexcept
        {
            static_assert (Glide::count == 6, "four settings in the low lanes, two in the high");

            if (glide == nullptr)
                return;

            // Four frames at a time are turned into four values of each setting: six
            // stores instead of thirty-two, beside the kernel's own loads and stores.
            for (; next + 4 <= end; next += 4)
            {
                const auto l0 = step (low, lowTarget), l1 = step (l0, lowTarget);
                const auto l2 = step (l1, lowTarget), l3 = step (l2, lowTarget);
                const auto h0 = step (high, highTarget), h1 = step (h0, highTarget);
                const auto h2 = step (h1, highTarget), h3 = step (h2, highTarget);
                low = l3;
                high = h3;

                // [a0 b0 a1 b1] and [c0 d0 c1 d1] to [a0 b0 c0 d0] and [a1 b1 c1 d1].
                const auto lo01 = hn::InterleaveLower (d4, l0, l1), lo23 = hn::InterleaveLower (d4, l2, l3);
                const auto hi01 = hn::InterleaveUpper (d4, l0, l1), hi23 = hn::InterleaveUpper (d4, l2, l3);
                hn::StoreU (hn::ConcatLowerLower (d4, lo23, lo01), d4, glide->out[0] + next);
                hn::StoreU (hn::ConcatUpperUpper (d4, lo23, lo01), d4, glide->out[1] + next);
                hn::StoreU (hn::ConcatLowerLower (d4, hi23, hi01), d4, glide->out[2] + next);
                hn::StoreU (hn::ConcatUpperUpper (d4, hi23, hi01), d4, glide->out[3] + next);
                const auto h01 = hn::InterleaveLower (d4, h0, h1), h23 = hn::InterleaveLower (d4, h2, h3);
                hn::StoreU (hn::ConcatLowerLower (d4, h23, h01), d4, glide->out[4] + next);
                hn::StoreU (hn::ConcatUpperUpper (d4, h23, h01), d4, glide->out[5] + next);
            }

            for (; next < end; ++next)
            {
                low = step (low, lowTarget);
                high = step (high, highTarget);
                HWY_ALIGN float lanes[8];
                hn::Store (low, d4, lanes);
                hn::Store (high, d4, lanes + 4);

                for (int j = 0; j < Glide::count; ++j)
                    glide->out[j][next] = lanes[j];
            }
        }

        /** The last values up to `padded`, and the states back. */
        HWY_INLINE void finish (size_t numFrames, size_t padded) noexcept
        {
            if (glide == nullptr)
                return;

            stepTo (numFrames);
            hn::StoreU (low, d4, glide->value);
            hn::StoreU (high, d4, glide->value + 4);

            for (int j = 0; j < Glide::count; ++j)
                std::fill (glide->out[j] + numFrames, glide->out[j] + padded, glide->value[j]);
        }

    private:
        using V4 = hn::Vec<hn::FixedTag<float, 4>>;

        /** Sub, mul, add: the same roundings as the scalar glide (no fused multiply-add here). */
        HWY_INLINE V4 step (V4 y, V4 target) const noexcept
        {
            // A step that rounds back to y lands on the target (see glideScalar).
            const auto next = hn::Add (y, hn::Mul (hn::Sub (target, y), k));
            return hn::IfThenElse (hn::Eq (next, y), target, next);
        }

        static constexpr hn::FixedTag<float, 4> d4 {};
        static constexpr float spare[4] {};
        Glide* const glide;
        hn::Vec<hn::FixedTag<float, 4>> low, high;
        const hn::Vec<hn::FixedTag<float, 4>> lowTarget, highTarget, k;
        size_t next = 0;
    };

    /** Frame-interleaves the chunk's input, zero-filled up to `padded` frames;
        raises *peak, when given, to the largest magnitude (a NaN counts as 0).
        A key (peak given) reads a sample that is not finite as silence: the
        detector's state never takes it in. */
    HWY_INLINE void interleaveInput (const float* left, const float* right, size_t numFrames, size_t padded,
                                     float* input, float* peak = nullptr)
    {
        const DS d;
        const auto lanes = hn::Lanes (d);
        HWY_ALIGN float tail[2][maxLanes] {};
        auto loudest = hn::Zero (d);

        for (size_t i = 0; i < padded; i += lanes)
        {
            const auto whole = i + lanes <= numFrames;

            if (! whole)
            {
                const auto rest = i < numFrames ? numFrames - i : 0;
                std::copy_n (left + i, rest, tail[0]);
                std::copy_n ((right != nullptr ? right : left) + i, rest, tail[1]);
            }

            auto l = whole ? hn::LoadU (d, left + i) : hn::Load (d, tail[0]);
            auto r = whole ? hn::LoadU (d, right != nullptr ? right + i : left + i) : hn::Load (d, tail[1]);

            if (peak != nullptr)
            {
                l = hn::IfThenElseZero (hn::IsFinite (l), l);
                r = hn::IfThenElseZero (hn::IsFinite (r), r);
            }

            hn::StoreInterleaved2 (l, r, d, input + 2 * i);

            if (peak != nullptr)
                loudest = hn::Max (loudest, hn::Max (hn::Max (hn::Abs (l), hn::Zero (d)), hn::Max (hn::Abs (r), hn::Zero (d))));
        }

        if (peak != nullptr)
            *peak = std::max (*peak, hn::GetLane (hn::MaxOfLanes (d, loudest)));
    }

    /** A setting's values for the lanes from sample i. */
    HWY_INLINE hn::Vec<DS> load (DS d, const ChunkSetting& setting, size_t i)
    {
        return setting.perSample != nullptr ? hn::LoadU (d, setting.perSample + i) : hn::Set (d, setting.constant);
    }

    /** Stereo link at 100 % over the whole chunk: both channels see the louder one. */
    HWY_INLINE bool isFullyLinked (const ChunkSettings& s)
    {
        return s.link.perSample == nullptr && ! (s.link.constant < 1.0f);
    }

    /** One vector's settings of the static curve. */
    struct Curve
    {
        hn::Vec<DS> thresholdDb, kneeDb, slope;
        hn::Vec<DS> kneeScale; ///< slope / (2 knee), for the quadratic inside the knee
    };

    /** 20 log10 (max (level, 1e-9)) through the static soft-knee curve. */
    HWY_INLINE hn::Vec<DS> staticReductionDb (DS d, hn::Vec<DS> level, const Curve& c)
    {
        const auto levelDb = hn::Mul (hn::Set (d, 20.0f), hn::Log10 (d, hn::Max (level, hn::Set (d, 1.0e-9f))));
        const auto over = hn::Sub (levelDb, c.thresholdDb);
        const auto twiceOver = hn::Mul (hn::Set (d, 2.0f), over);
        const auto inKnee = hn::And (hn::Gt (c.kneeDb, hn::Set (d, 0.01f)),
                                     hn::And (hn::Lt (hn::Neg (c.kneeDb), twiceOver), hn::Lt (twiceOver, c.kneeDb)));
        const auto x = hn::Add (over, hn::Mul (c.kneeDb, hn::Set (d, 0.5f)));
        const auto knee = hn::Mul (hn::Mul (c.kneeScale, x), x);
        const auto line = hn::IfThenElseZero (hn::Gt (over, hn::Zero (d)), hn::Mul (c.slope, over));
        return hn::IfThenElse (inKnee, knee, line);
    }

    /** Detector outputs of frames [begin, end) to reduction targets: the RMS
        root, the stereo link and the static curve. */
    HWY_INLINE void reductionTargets (size_t begin, size_t end, bool rms, const ChunkSettings& s, Frames& frames)
    {
        const DS d;
        const auto fullyLinked = isFullyLinked (s);
        // Resting knee and ratio: the knee's scale is one number for the chunk.
        const auto kneeScaleIsConstant = s.kneeDb.perSample == nullptr && s.invRatio.perSample == nullptr;
        const auto constantKneeScale = hn::Set (d, kneeScaleIsConstant && s.kneeDb.constant > 0.01f
                                                       ? (s.invRatio.constant - 1.0f) / (2.0f * s.kneeDb.constant)
                                                       : 0.0f);

        for (size_t i = begin; i < end; i += hn::Lanes (d))
        {
            hn::Vec<DS> d0, d1;
            hn::LoadInterleaved2 (d, frames.detector + 2 * i, d0, d1);

            if (rms)
            {
                // A steady sine reads at its peak.
                d0 = hn::Mul (hn::Sqrt (d0), hn::Set (d, 1.4142135f));
                d1 = hn::Mul (hn::Sqrt (d1), hn::Set (d, 1.4142135f));
            }

            Curve curve { load (d, s.thresholdDb, i), load (d, s.kneeDb, i),
                          hn::Sub (load (d, s.invRatio, i), hn::Set (d, 1.0f)), constantKneeScale };
            if (! kneeScaleIsConstant)
                curve.kneeScale = hn::Div (curve.slope, hn::Add (curve.kneeDb, curve.kneeDb));

            const auto loudest = hn::Max (d0, d1);

            if (fullyLinked)
            {
                // Both channels driven by the louder one: one curve for both.
                const auto both = staticReductionDb (d, loudest, curve);
                hn::StoreInterleaved2 (both, both, d, frames.target + 2 * i);
                continue;
            }

            const auto link = load (d, s.link, i);
            const auto level0 = hn::Add (d0, hn::Mul (hn::Sub (loudest, d0), link));
            const auto level1 = hn::Add (d1, hn::Mul (hn::Sub (loudest, d1), link));
            hn::StoreInterleaved2 (staticReductionDb (d, level0, curve),
                                   staticReductionDb (d, level1, curve), d, frames.target + 2 * i);
        }
    }

    /** Stores the lanes of v that fall before numFrames to out + i. */
    HWY_INLINE void storeFrames (hn::Vec<DS> v, float* out, size_t i, size_t numFrames)
    {
        const DS d;

        if (i + hn::Lanes (d) <= numFrames)
        {
            hn::StoreU (v, d, out + i);
            return;
        }

        HWY_ALIGN float tail[maxLanes];
        hn::Store (v, d, tail);
        std::copy (tail, tail + (numFrames > i ? numFrames - i : 0), out + i);
    }

    /** Gain 10^((make-up + reduction) / 20) and the dry/wet mix, written back to
        the first numFrames samples of left (and right); the meter taps. With
        sharedGain the channels' reductions are known to be equal. */
    HWY_INLINE void applyGains (float* left, float* right, size_t numFrames, size_t padded, const ChunkSettings& s,
                                const Frames& frames, bool sharedGain, bool bothReductions, float* inputPeak,
                                float* deepestReductionDb, float* outputPeak)
    {
        const DS d;
        const hn::RebindToUnsigned<DS> du;
        const auto lanes = hn::Lanes (d);
        const auto magnitudeBits = hn::Set (du, 0x7fffffffu);
        auto loudestOut = hn::Set (du, magnitudeBitsOf (*outputPeak));
        // 10^(x / 20) as exp (x ln(10) / 20).
        const auto dbToExponent = hn::Set (d, 0.05f * 2.302585093f);
        auto peak = hn::Zero (d);
        auto deepest = hn::Zero (d);

        for (size_t i = 0; i < padded; i += lanes)
        {
            hn::Vec<DS> x0, x1, gr0, gr1;
            hn::LoadInterleaved2 (d, frames.input + 2 * i, x0, x1);
            hn::LoadInterleaved2 (d, frames.reduction + 2 * i, gr0, gr1);
            const auto makeup = load (d, s.makeupDb, i);
            const auto mix = load (d, s.mix, i);
            peak = hn::Max (peak, hn::Max (hn::Abs (x0), hn::Abs (x1)));
            deepest = hn::Max (deepest, hn::Neg (bothReductions ? hn::Min (gr0, gr1) : gr0));

            // Frames past the chunk are not written, and do not count.
            const auto written = i + lanes <= numFrames
                                     ? magnitudeBits
                                     : hn::IfThenElseZero (hn::FirstN (du, numFrames > i ? numFrames - i : 0), magnitudeBits);
            const auto gain0 = hn::Exp (d, hn::Mul (hn::Add (makeup, gr0), dbToExponent));
            const auto out0 = hn::Add (hn::Mul (hn::Sub (hn::Mul (gain0, x0), x0), mix), x0);
            storeFrames (out0, left, i, numFrames);
            loudestOut = hn::Max (loudestOut, hn::And (hn::BitCast (du, out0), written));

            if (right != nullptr)
            {
                const auto gain1 = sharedGain ? gain0 : hn::Exp (d, hn::Mul (hn::Add (makeup, gr1), dbToExponent));
                const auto out1 = hn::Add (hn::Mul (hn::Sub (hn::Mul (gain1, x1), x1), mix), x1);
                storeFrames (out1, right, i, numFrames);
                loudestOut = hn::Max (loudestOut, hn::And (hn::BitCast (du, out1), written));
            }
        }

        *inputPeak = std::max (*inputPeak, hn::GetLane (hn::MaxOfLanes (d, peak)));
        *deepestReductionDb = std::max (*deepestReductionDb, hn::GetLane (hn::MaxOfLanes (d, deepest)));
        *outputPeak = std::bit_cast<float> (hn::GetLane (hn::MaxOfLanes (du, loudestOut)));
    }

    template <bool highPass, bool rms, ReleaseMode releaseMode>
    void processChunk (float* left, float* right, int numSamples, const ChunkSettings& settings,
                       const Coefficients& coefficients, const ChannelStates& states,
                       float* inputPeak, float* deepestReductionDb, float* outputPeak, Glide* glide, Key* key)
    {
        const auto n = static_cast<size_t> (numSamples);
        const auto padded = static_cast<size_t> (paddedLength (numSamples));

        Frames frames;
        interleaveInput (left, right, n, padded, frames.input);

        if (key != nullptr)
            interleaveInput (key->left, key->right, n, padded, frames.key, &key->peak);

        // Frames past the chunk read as silence with no reduction.
        std::fill (frames.detector + 2 * n, frames.detector + 2 * padded, 0.0f);
        std::fill (frames.reduction + 2 * n, frames.reduction + 2 * padded, 0.0f);

        // Fully linked channels that start the chunk with equal reductions get
        // equal targets, so they keep equal reductions: one gain serves both.
        // Not so with a hold whose channels remember different targets (a link just raised).
        auto sharedGain = isFullyLinked (settings) && ! (states.gainReductionDb[0] < states.gainReductionDb[1])
                          && ! (states.gainReductionDb[1] < states.gainReductionDb[0]);
        Recursions<highPass, rms, releaseMode> recursions (coefficients, states, frames, key != nullptr);
        // The settings of a frame are read from its static curve on: they glide
        // beside its detector.
        Glider glider (glide);

        const auto lead = std::min (leadFrames, n);
        size_t i = 0;
        for (; i + 4 <= lead; i += 4)
        {
            recursions.detect4 (i);
            glider.stepTo (i + 4);
        }
        for (; i < lead; ++i)
        {
            recursions.detect (i);
            glider.stepTo (i + 1);
        }
        if (lead == n)
            glider.finish (n, padded);
        reductionTargets (0, std::min (leadFrames, padded), rms, settings, frames);
        // The hold takes the targets in order, each once, as the ballistics will.
        const auto linkedTargets = isFullyLinked (settings);
        const auto holdTargets = [&] (size_t begin, size_t end)
        {
            if (states.hold != nullptr && begin < n)
                states.hold->apply (frames.target + 2 * begin, std::min (end, n) - begin, linkedTargets);
        };
        holdTargets (0, leadFrames);

        for (size_t block = 0; block < n; block += blockFrames)
        {
            const auto blockEnd = std::min (block + blockFrames, n);
            const auto ahead = block + leadFrames;
            const auto aheadEnd = std::min (ahead + blockFrames, n);
            size_t k = 0;

            // Ballistics of this block beside the detector of a later one
            // (never longer than this block).
            if (ahead < n)
            {
                const auto both = aheadEnd - ahead;
                for (; k + 4 <= both; k += 4)
                {
                    recursions.detect4 (ahead + k);
                    glider.stepTo (ahead + k + 4);
                    for (size_t j = 0; j < 4; ++j)
                        recursions.follow (block + k + j);
                }
                for (; k < both; ++k)
                {
                    recursions.detect (ahead + k);
                    glider.stepTo (ahead + k + 1);
                    recursions.follow (block + k);
                }
            }

            for (auto f = block + k; f < blockEnd; ++f)
                recursions.follow (f);

            if (ahead < n)
            {
                if (aheadEnd == n)
                    glider.finish (n, padded);
                reductionTargets (ahead, ahead + blockFrames, rms, settings, frames);
                holdTargets (ahead, ahead + blockFrames);
            }
        }

        recursions.save (states);

        if (sharedGain && states.hold != nullptr)
            for (size_t f = 0; f < n && sharedGain; ++f)
                sharedGain = std::equal_to<float>() (frames.reduction[2 * f], frames.reduction[2 * f + 1]);

        // A one-channel signal keyed by two channels takes the left detector alone.
        const auto bothReductions = right != nullptr || key == nullptr;
        applyGains (left, right, n, padded, settings, frames, sharedGain, bothReductions, inputPeak, deepestReductionDb,
                    outputPeak);
    }

    static void Process (float* left, float* right, int numSamples, const ChunkSettings& settings,
                         const Coefficients& coefficients, const ChannelStates& states,
                         float* inputPeak, float* deepestReductionDb, float* outputPeak, Glide* glide, Key* key)
    {
        if (numSamples <= 0)
            return;

        using Chunk = decltype (&processChunk<false, false, ReleaseMode::manual>);
        constexpr auto manual = ReleaseMode::manual, automatic = ReleaseMode::automatic,
                       lowRate = ReleaseMode::automaticLowRate;
        static constexpr Chunk byMode[] {
            processChunk<false, false, manual>, processChunk<false, false, automatic>, processChunk<false, false, lowRate>,
            processChunk<false, true, manual>,  processChunk<false, true, automatic>,  processChunk<false, true, lowRate>,
            processChunk<true, false, manual>,  processChunk<true, false, automatic>,  processChunk<true, false, lowRate>,
            processChunk<true, true, manual>,   processChunk<true, true, automatic>,   processChunk<true, true, lowRate>,
        };

        const auto release = ! coefficients.autoRelease ? 0 : coefficients.sampleRate >= 8000.0 ? 1 : 2;
        const auto mode = (coefficients.highPass ? 6 : 0) + (coefficients.rmsDetector ? 3 : 0) + release;
        byMode[mode] (left, right, numSamples, settings, coefficients, states, inputPeak, deepestReductionDb, outputPeak,
                      glide, key);
    }

#endif
}
}
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace CompressorKernels
{
    HWY_EXPORT (Process);

    void process (float* left, float* right, int numSamples, const ChunkSettings& settings,
                  const Coefficients& coefficients, const ChannelStates& states,
                  float& inputPeak, float& deepestReductionDb, float& outputPeak, Glide* glide, Key* key) noexcept
    {
        HWY_DYNAMIC_DISPATCH (Process) (left, right, numSamples, settings, coefficients, states,
                                        &inputPeak, &deepestReductionDb, &outputPeak, glide, key);
    }

    void prepare() noexcept
    {
        // The first dispatched call detects the CPU; a zero-length call does only that.
        float unused = 0.0f;
        process (nullptr, nullptr, 0, {}, {}, {}, unused, unused, unused);
    }
}
#endif

#endif // TAVIK_HAVE_HIGHWAY
