#pragma once

#include "dsp/CompressorSettings.h"
#include "dsp/EngineChunk.h"
#include "dsp/ReductionHold.h"

/** Feed-forward single-band compressor for one or two channels, in place.

    Side-chain: optional high-pass (double precision), peak or RMS detector per
    channel, stereo link. Then a dB-domain soft-knee gain computer, attack and
    (optionally programme-dependent) release ballistics, make-up and dry/wet mix.
    Everything else is single precision. Optionally the reduction targets are
    held for a look-ahead. Memory only in prepareLookahead(); process() is
    allocation- and lock-free. */
class CompressorCore
{
public:
    /** Full reset for a new sample rate; smoothers snap to the settings' targets.
        Host preparing thread, never concurrently with process(). */
    void prepare (double newSampleRate, const CompressorSettings& newSettings) noexcept;

    /** Room for a look-ahead of up to maxSamples samples. Allocates: not on the audio thread. */
    void prepareLookahead (int maxSamples);

    /** How many samples ahead of the audio the detector runs (0 to prepareLookahead's
        maximum): each reduction target is held that long, so the gain is down when the
        delayed transient arrives and stays down until it has passed. The caller delays
        the audio. Audio thread. */
    void setLookahead (int samples) noexcept;

    /** Puts the setting smoothers on the current settings' targets, with no glide. */
    void snapSmoothers() noexcept;

    /** New targets and coefficients for the coming block. Audio thread. */
    void setSettings (const CompressorSettings& newSettings) noexcept;

    /** Compresses numSamples samples of left (and right, or nullptr for mono) in
        place. Does nothing for numSamples <= 0. Audio thread. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** The same, with the detector driven by a key of numSamples samples
        (keyRight nullptr for a one-channel key, which drives both channels
        alike) instead of by the signal itself. Audio thread. */
    void process (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept;

    /** Clears every detector, filter and gain-reduction state to silence. */
    void resetState() noexcept;

    /** False once a non-finite input has reached the detector, filter or gain states. */
    bool hasFiniteState() const noexcept;

    /** Gain-reduction state of a channel in dB (zero or negative). */
    float getGainReductionDb (int channel) const noexcept { return gainReductionDb[channel]; }

    /** What the chunks processed since the taps were last taken measured:
        deepest reduction (positive dB), largest raw input magnitude and largest
        output magnitude (a NaN once a NaN has come out; digital silence through
        a resting detector leaves them alone: its output is zeros), and the
        largest key magnitude when a key drives the detector. */
    struct ChunkTaps
    {
        float reductionDb = 0.0f;
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        float keyPeak = 0.0f;
    };

    /** The taps so far, without clearing them. */
    const ChunkTaps& chunkTaps() const noexcept { return taps; }

    /** The taps so far, cleared for the next chunk. Audio thread, after every chunk. */
    ChunkTaps takeChunkTaps() noexcept
    {
        const auto taken = taps;
        taps = {};
        return taken;
    }

    /** Starts watching for a block that is only digital silence (either zero)
        into a detector at rest, which comes out as +0. Audio thread. */
    void startSilenceWatch() noexcept { onlySilence = true; }

    /** True when every chunk since startSilenceWatch() was such silence. */
    bool sawOnlySilence() const noexcept { return onlySilence; }

private:
    void updateCoefficients() noexcept;
    bool isSilenceIntoARestingDetector (const float* left, const float* right, const float* keyLeft,
                                        const float* keyRight, int numSamples) const noexcept;
    static bool isSilent (const float* samples, int numSamples) noexcept;
    void processChunk (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept;

    double sampleRate = 48000.0;
    CompressorSettings settings;

    float attackCoeff = 0.99f;
    float releaseCoeff = 0.999f;
    float peakDecayCoeff = 0.99f;
    float rmsCoeff = 0.99f;
    float smoothCoeff = 0.01f;

    // Until prepare(), the smoothers rest at the starting settings.
    float smoothThresholdDb = settings.thresholdDb;
    float smoothInvRatio = 1.0f / settings.ratio;
    float smoothKneeDb = settings.kneeDb;
    float smoothMakeupDb = settings.effectiveMakeupDb();
    float smoothMix = settings.mixPercent * 0.01f;
    float smoothLink = settings.linkPercent * 0.01f;

    float peakEnv[2] {};
    float meanSquare[2] {};
    float gainReductionDb[2] {};

    bool hpfActive = false;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2] {};
    double z2[2] {};

    ChunkTaps taps;
    bool onlySilence = true;

    ReductionHold hold;
    int longestLookahead = 0;
    int lookahead = 0;
};
