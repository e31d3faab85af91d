#pragma once

#include "processor/CompressorSettings.h"

/** Feed-forward single-band compressor for one or two channels, in place.

    Side-chain: optional high-pass (double precision), peak or RMS detector per
    channel, stereo link. Then a dB-domain soft-knee gain computer, attack and
    (optionally programme-dependent) release ballistics, make-up and dry/wet mix.
    Everything else is single precision. No heap memory; process() is
    allocation- and lock-free. */
class CompressorCore
{
public:
    /** Full reset for a new sample rate; smoothers snap to the settings' targets.
        Host preparing thread, never concurrently with process(). */
    void prepare (double newSampleRate, const CompressorSettings& newSettings) noexcept;

    /** New targets and coefficients for the coming block. Audio thread. */
    void setSettings (const CompressorSettings& newSettings) noexcept;

    /** Compresses numSamples samples of left (and right, or nullptr for mono) in
        place. Does nothing for numSamples <= 0. Audio thread. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Clears every detector, filter and gain-reduction state to silence. */
    void resetState() noexcept;

    /** False once a non-finite input has reached the detector, filter or gain states. */
    bool hasFiniteState() const noexcept;

    /** Gain-reduction state of a channel in dB (zero or negative). */
    float getGainReductionDb (int channel) const noexcept { return gainReductionDb[channel]; }

    /** Meter taps, read and zeroed by the block stage after every chunk:
        deepest reduction (positive dB), largest raw input magnitude and largest
        output magnitude since (a NaN once a NaN has come out; digital silence
        through a resting detector leaves it alone: its output is zeros). */
    float chunkReductionDb = 0.0f;
    float chunkInputPeak = 0.0f;
    float chunkOutputPeak = 0.0f;
    /** Cleared by any chunk that is not digital silence (either zero) into a detector at
        rest, which comes out as +0; the block stage sets it again. */
    bool onlySilence = true;

private:
    void updateCoefficients() noexcept;
    bool isSilenceIntoARestingDetector (const float* left, const float* right, int numSamples) const noexcept;
    static bool isSilent (const float* samples, int numSamples) noexcept;
    void processChunk (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    CompressorSettings settings;

    float attackCoeff = 0.99f;
    float releaseCoeff = 0.999f;
    float peakDecayCoeff = 0.99f;
    float rmsCoeff = 0.99f;
    float smoothCoeff = 0.01f;

    float smoothThresholdDb = -18.0f;
    float smoothInvRatio = 0.25f;
    float smoothKneeDb = 6.0f;
    float smoothMakeupDb = 0.0f;
    float smoothMix = 1.0f;
    float smoothLink = 1.0f;

    float peakEnv[2] {};
    float meanSquare[2] {};
    float gainReductionDb[2] {};

    bool hpfActive = false;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2] {};
    double z2[2] {};
};
