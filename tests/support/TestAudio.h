#pragma once

#include "support/Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Buffers and host-like calls shared by the processor, host, render and
    real-time tests. */
namespace TestAudio
{
    /** Programme material in a buffer: channel c uses seed firstSeed + c. */
    inline juce::AudioBuffer<float> programme (int channels, int length, double sampleRate, std::uint32_t firstSeed)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
        {
            const auto samples = Signals::programme (firstSeed + (std::uint32_t) c, length, sampleRate);
            buffer.copyFrom (c, 0, samples.data(), length);
        }
        return buffer;
    }

    /** Runs the whole buffer through in host blocks of blockSize. */
    inline void processInBlocks (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int offset = 0; offset < buffer.getNumSamples(); offset += blockSize)
        {
            const auto n = std::min (blockSize, buffer.getNumSamples() - offset);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
            p.processBlock (view, midi);
        }
    }

    /** Sets a parameter of the in-process processor in its own units, as a host would. */
    template <typename Processor>
    void setParameter (Processor& p, const juce::String& id, float value)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}
