#pragma once

/** The vectorised stages of CompressorCore::process: the parts of the per-sample
    pass that do not depend on the previous sample (detector to static curve,
    gain and mix), run over one chunk of at most maxLength samples.

    With Highway available they run on the widest instruction set the CPU has,
    chosen at run time; elsewhere a plain scalar loop with the same formulas. */
namespace CompressorKernels
{
    /** Longest chunk the kernels take, in samples. */
    constexpr int maxLength = 128;

    /** The smoothed settings of a chunk, one value per sample. */
    struct ChunkSettings
    {
        const float* thresholdDb;
        const float* kneeDb;
        const float* invRatio;
        const float* link;     ///< stereo-link fraction, 0..1
        const float* makeupDb;
        const float* mix;      ///< wet fraction, 0..1
    };

    /** Detector outputs to the static curve's gain reduction (dB, zero or negative).
        det0/det1 are peak levels, or with `rms` mean squares. Mono (det1 null)
        computes channel 0 only: the mono channel 1 target equals it. */
    void reductionTargets (const float* det0, const float* det1, bool rms, const ChunkSettings& settings,
                           float* target0, float* target1, int numSamples) noexcept;

    /** Applies gain 10^((make-up + reduction) / 20) and the dry/wet mix to left
        (and right, unless null) in place; raises inputPeak to the largest input
        magnitude and deepestReductionDb to the deepest reduction (positive dB)
        of either channel state. */
    void applyGains (float* left, float* right, const float* reduction0, const float* reduction1,
                     const ChunkSettings& settings, int numSamples,
                     float& inputPeak, float& deepestReductionDb) noexcept;

    /** Picks the instruction set now rather than on the first call from the audio thread. */
    void prepare() noexcept;
}
