#pragma once

#include "dsp/EngineChunk.h"

#include <juce_audio_basics/juce_audio_basics.h>

class RenderPlot;

/** Peak and mean square over the finite samples added, all channels
    together; NaN and infinities are counted apart. */
struct LevelMeter
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 count = 0;
    juce::int64 nonFinite = 0;
    /** Finite samples past full scale (magnitude above 1), which a fixed-point file clips. */
    juce::int64 pastFullScale = 0;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    /** dBFS, minus infinity for silence. */
    double peakDb() const;
    double rmsDb() const;
};

/** Compares input and output peaks over fixed chunks of the whole file, so
    the reading does not depend on the host block size. Each chunk's reading
    also goes to the time-over counts and the plot. */
struct ReductionMeter
{
    /** Samples per reading: the engine's own chunk. */
    static constexpr int chunk = engineChunkSize;
    static constexpr double overDb[] { 1.0, 3.0, 6.0 };

    float compensationDb = 0.0f;
    float inPeak = 0.0f, outPeak = 0.0f;
    double inSquares = 0.0;
    int filled = 0;
    int numChannels = 1;
    /** The key's peak and sum of squares over the chunk, and its channels;
        while a key drives the detector the plot shows its level, not the input's. */
    float keyPeak = 0.0f;
    double keySquares = 0.0;
    int keyChannels = 0;
    juce::int64 chunkStart = 0;
    double largestDb = 0.0;
    juce::int64 samplesOver[3] {};
    RenderPlot* plot = nullptr;

    /** `key`, when not null, is what drove the detector over the same samples. */
    void add (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet, int numSamples,
              const juce::AudioBuffer<float>* key = nullptr);
    /** Takes the reading of the chunk so far (also a short last one). */
    void finishChunk();
};
