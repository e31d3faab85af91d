#pragma once

#include "dsp/EngineChunk.h"
#include "dsp/ReductionHold.h"

#include <bit>
#include <cstdint>

/** The per-sample work of CompressorCore::process over one chunk of at most
    maxLength samples: side-chain filter, detectors, stereo link, static curve,
    ballistics, gain and mix, and the meter taps.

    With Highway available it runs on the widest instruction set the CPU has,
    chosen at run time; elsewhere (and on CPUs without SSSE3) a plain scalar
    loop with the same formulas. Every sample goes through the same arithmetic
    whatever the chunk length, so the output does not depend on how a block is
    cut into chunks. */
namespace CompressorKernels
{
    /** Longest chunk the kernels take, in samples. */
    constexpr int maxLength = engineChunkSize;

    /** Per-sample setting arrays are filled up to a multiple of this many samples. */
    constexpr int paddingQuantum = 16;

    /** numSamples rounded up to the padding quantum. */
    constexpr int paddedLength (int numSamples) noexcept
    {
        return (numSamples + paddingQuantum - 1) / paddingQuantum * paddingQuantum;
    }

    /** One smoothed setting over a chunk: a value per sample, filled with
        finite values up to paddedLength (numSamples), or, while its smoother
        rests, one value for the whole chunk. */
    struct ChunkSetting
    {
        const float* perSample; ///< nullptr when the setting is constant over the chunk
        float constant;

        float operator[] (int i) const noexcept { return perSample != nullptr ? perSample[i] : constant; }
    };

    /** The smoothed settings of a chunk. */
    struct ChunkSettings
    {
        ChunkSetting thresholdDb;
        ChunkSetting kneeDb;
        ChunkSetting invRatio;
        ChunkSetting link;     ///< stereo-link fraction, 0..1
        ChunkSetting makeupDb;
        ChunkSetting mix;      ///< wet fraction, 0..1
    };

    /** The setting smoothers of a chunk while any of them moves: each goes
        y += (target - y) * coefficient per sample (landing on the target once a
        step rounds to nothing), in lanes in the order of
        ChunkSettings, into its array of out (filled up to paddedLength with its
        last value). A resting smoother stays where it is, and its array is not
        read. */
    struct Glide
    {
        static constexpr int count = 6;
        float value[8];  ///< the states, advanced over the chunk; the two spare lanes at zero
        float target[8];
        float coefficient;
        float* out[count];
    };

    /** The glide of numSamples samples, one sample at a time. */
    void glideScalar (Glide& glide, int numSamples) noexcept;

    /** The block's constants of the side-chain and the ballistics. */
    struct Coefficients
    {
        double sampleRate;
        bool highPass, rmsDetector, autoRelease;
        double b0, b1, b2, a1, a2;     ///< high-pass, normalised by a0
        float peakDecay, rmsAverage;   ///< detector coefficients
        float attack, release;         ///< one-pole ballistics coefficients (manual release)
    };

    /** Recursion states carried from chunk to chunk, two elements each
        (left or only channel first). */
    struct ChannelStates
    {
        float* peakEnv;
        float* meanSquare;
        float* gainReductionDb;
        double* z1;
        double* z2;
        /** The look-ahead's hold between the static curve and the ballistics; nullptr for none. */
        ReductionHold* hold = nullptr;
    };

    /** A key that drives the detectors in place of the signal being compressed:
        two channels, or one (right nullptr) that drives both detectors alike. */
    struct Key
    {
        const float* left;
        const float* right;
        /** Raised to the largest key magnitude the kernel reads (a NaN counts as 0). */
        float peak;
    };

    /** The bits of |x|: for floats that are not NaN they order as the magnitudes
        do, and a NaN's are above an infinity's. */
    inline std::uint32_t magnitudeBitsOf (float x) noexcept
    {
        return std::bit_cast<std::uint32_t> (x) & 0x7fffffffu;
    }

    /** Compresses numSamples (1..maxLength) samples of left (and right, or
        nullptr for mono, whose channel 1 then mirrors channel 0) in place.
        Raises inputPeak to the largest raw input magnitude and
        deepestReductionDb to the deepest reduction (positive dB) of either
        channel, and outputPeak to the largest magnitude written, by the bits:
        once a NaN is written, or outputPeak comes in as one, it stays a NaN.
        With glide, the settings' per-sample arrays are its out arrays, which
        the kernel fills as it goes. With a key, the detectors read the key's
        numSamples samples instead of the signal's; the gains still apply to
        the signal, and a one-channel signal takes the left detector's. */
    void process (float* left, float* right, int numSamples, const ChunkSettings& settings,
                  const Coefficients& coefficients, const ChannelStates& states,
                  float& inputPeak, float& deepestReductionDb, float& outputPeak, Glide* glide = nullptr,
                  Key* key = nullptr) noexcept;

    /** The same as process with the C++ library's maths, one sample at a time. */
    void processScalar (float* left, float* right, int numSamples, const ChunkSettings& settings,
                        const Coefficients& coefficients, const ChannelStates& states,
                        float& inputPeak, float& deepestReductionDb, float& outputPeak,
                        Glide* glide = nullptr, Key* key = nullptr) noexcept;

    /** Picks the instruction set now rather than on the first call from the audio thread. */
    void prepare() noexcept;
}
