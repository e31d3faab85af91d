#pragma once

#include "dsp/CompressorCore.h"
#include "dsp/CompressorSettings.h"
#include "dsp/EngineChunk.h"
#include "dsp/LinearRamp.h"

#include <array>
#include <limits>
#include <vector>

/** The body of the audio callback once the parameters are read: the compressor
    core over the block in chunks, the look-ahead's delay, the Output trim and
    the Bypass crossfade after the core, and the meter taps.

    With the look-ahead's latency on, everything that leaves it is delayed by
    exactly that latency (the processed path, Mix's dry path inside the core,
    the crossfade's dry path), while the detector reads the input (or the key)
    only the budget minus the look-ahead late. No heap memory outside prepare(). */
class BlockStage
{
public:
    /** Samples per chunk: the span of one history record. */
    static constexpr int chunkSize = engineChunkSize;

    /** The latency the look-ahead reports while it is on, whatever its setting:
        the knob moves inside it, so hosts never re-synchronise as it turns. */
    static constexpr double lookaheadBudgetSeconds = 0.02;

    /** The budget in samples at a rate: 20 ms, exact at every common rate. */
    static int lookaheadBudget (double sampleRate) noexcept;

    struct Settings
    {
        CompressorSettings engine;
        float trimDb = 0.0f;
        bool bypass = false;
        float lookaheadMs = 0.0f;
        /** The latency the host has been told: 0, or lookaheadBudget of the rate. */
        int latencySamples = 0;
    };

    /** Receives each chunk's history record, on the audio thread. */
    struct ChunkListener
    {
        virtual ~ChunkListener() = default;
        /** detectorPeak: the largest magnitude driving the detector (the key's when
            one drives it); reductionDb: the deepest reduction (positive dB). */
        virtual void chunkProcessed (float detectorPeak, float reductionDb) noexcept = 0;
    };

    /** The block's peaks before and after processing (linear). */
    struct Levels
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
    };

    /** For a new rate: the core prepared, ramps on their targets, delay lines
        sized and cleared. Allocates: not on the audio thread. */
    void prepare (double sampleRate, const Settings& settings);

    /** The host stopped: no audio from before plays again. */
    void clearDelays() noexcept;

    /** The block's settings. Audio thread, at the start of a block. */
    void setSettings (const Settings& settings) noexcept;

    /** Puts the core's smoothers and the ramps on their targets, with no glide. */
    void snapToTargets() noexcept;

    /** Puts the Bypass crossfade on its target, with no glide. */
    void snapBypass() noexcept { bypassMix.setCurrentAndTargetValue (bypassMix.getTargetValue()); }

    /** Processes numSamples samples of channels [0, numChannels) in place; only
        the first two are compressed, the rest measured. keyLeft, when given,
        drives the detector (keyRight nullptr for a one-channel key). */
    Levels process (float* const* channels, int numChannels, const float* keyLeft, const float* keyRight,
                    int numSamples, ChunkListener& listener) noexcept;

    /** The latency the audio is delayed by right now. */
    int latency() const noexcept { return delay; }

    CompressorCore& engine() noexcept { return core; }

private:
    void startLatency (int samples) noexcept;
    void delayChunk (float* left, float* right, const float* keyLeft, const float* keyRight, int len,
                     float* detectLeft, float* detectRight) noexcept;
    float trimTargetGain (float db) noexcept;

    double sampleRate = 48000.0;
    CompressorCore core;
    /** The framework's linear smoothers, which also fill a chunk's ramp across vectors. */
    LinearRamp trimGain;
    float trimGainDb = std::numeric_limits<float>::quiet_NaN(); // the Output value trimGainForDb was made from
    float trimGainForDb = 1.0f;
    LinearRamp bypassMix;

    // The delay: the input's and the key's last samples, in rings a chunk longer than the budget.
    std::array<std::vector<float>, 4> rings; // input left, right; key left, right
    size_t ringMask = 0;
    size_t writeAt = 0;
    int budget = 0;
    int delay = 0;
    int lookahead = 0;
    bool keyInRing = false;
};
