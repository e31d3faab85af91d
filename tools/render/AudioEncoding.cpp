#include "AudioEncoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

void toInteger24 (const float* source, int* dest, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = source[i];
        // NaN is written as silence.
        const auto scaled = x == x ? std::nearbyint (static_cast<double> (x) * 8388608.0) : 0.0;
        const auto clamped = static_cast<int> (juce::jlimit (-8388608.0, 8388607.0, scaled));
        dest[i] = static_cast<int> (static_cast<juce::uint32> (clamped) << 8);
    }
}

juce::String encodeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, int bits, juce::MemoryBlock& dest)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::MemoryOutputStream> (dest, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));

    if (writer == nullptr)
        return "cannot encode the demo clip";

    stream.release(); // the writer owns it now
    const auto ok = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();
    return ok ? juce::String() : "cannot encode the demo clip";
}
