#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <array>
#include <memory>
#include <vector>

/** Loudness figures of one signal, measured to ITU-R BS.1770 / EBU R 128.
    Minus infinity where the signal is too quiet or short to have a figure. */
struct LoudnessFigures
{
    /** Gated programme loudness, LUFS. */
    double integratedLufs = 0.0;
    /** Loudness range, LU. */
    double rangeLu = 0.0;
    /** Loudest 3 s (short-term) and 400 ms (momentary) window, LUFS. */
    double maxShortTermLufs = 0.0, maxMomentaryLufs = 0.0;
    /** Largest 4x oversampled peak over all channels, dBTP. */
    double truePeakDb = 0.0;
};

/** Feeds blocks to libebur128 and keeps the loudest short-term and momentary
    windows, updated every 100 ms. Its memory does not grow with the signal's
    length. Use from one thread at a time. */
class LoudnessMeter
{
public:
    /** numChannels 1 or 2; sampleRate in Hz. */
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    /** False when libebur128 refused the format (then add and figures do nothing). */
    bool isValid() const noexcept { return state != nullptr; }

    /** Adds the first numSamples of every channel. Non-finite samples count as silence. */
    void add (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** The figures of everything added so far. */
    LoudnessFigures figures() const;

private:
    void addFrames (const float* interleavedFrames, size_t frames);
    void readWindows();

    struct StateDeleter
    {
        void operator() (ebur128_state* s) const noexcept;
    };

    std::unique_ptr<ebur128_state, StateDeleter> state;
    int channels;
    size_t hop;
    size_t sinceRead = 0;
    double maxShortTerm, maxMomentary;
    // Mean-square energy of the last 30 steps of 100 ms, newest at `newest`.
    std::array<double, 30> stepEnergies {};
    size_t newest = 0;
    std::vector<float> interleaved;
};
