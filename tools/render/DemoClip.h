#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A short drum-and-bass clip that makes a compressor work audibly: a quiet
    intro of hats and bass, then full drums with accented bass, then a bass swell.
    The same samples on every run and platform. */
namespace DemoClip
{
    inline constexpr double sampleRate = 48000.0;
    inline constexpr double lengthSeconds = 8.0;
    inline constexpr int numChannels = 2;

    /** Synthesises the clip: stereo, 48 kHz, 8 s, peaking at -0.5 dBFS. */
    juce::AudioBuffer<float> synthesise();
}
