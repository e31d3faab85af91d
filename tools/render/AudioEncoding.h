#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Float samples as the left-justified 32-bit integers the writers take
    for a 24-bit file: scaled by 2^23 and rounded, so that a sample read
    from an integer file and left alone is written back unchanged. */
void toInteger24 (const float* source, int* dest, int numSamples);

/** The buffer as a WAV file's bytes at the given depth; empty string or a one-line error. */
juce::String encodeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, int bits, juce::MemoryBlock& dest);
