#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** Opens an input for reading: WAV, RF64 and AIFF(-C) from their own layout
    (PCM of 8 to 32 bits in any container, 32- and 64-bit float), every other
    format the manager knows by name and then by content. Null if none reads it. */
std::unique_ptr<juce::AudioFormatReader> createInputReader (juce::AudioFormatManager& formats, const juce::File& file);

/** What decoding the whole input found. */
struct DecodeScan
{
    /** Frames that are really in the file: fewer than the header promises
        when it was cut short. */
    juce::int64 framesPresent = 0;
    /** Where decoding first failed with audio still following it (damage,
        not a cut-off end), in frames from the start. */
    std::optional<juce::int64> damagedAtFrame;
    /** The header itself does not decode. */
    bool headerDamaged = false;
    /** What the damage is, for the message: "a frame does not decode". */
    juce::String damage;
    /** Header faults read around, one warning each: "its data chunk gives size 0 but audio follows it". */
    juce::StringArray repaired;
};

/** Decodes the whole input once, independently of the framework's readers
    (which trust a header's length and fill holes with silence), to find
    damage and the frames really present. */
DecodeScan scanInput (const juce::AudioFormatReader& reader, const juce::File& file);

/** Why a WAV or AIFF file's samples cannot be read ("its header does not add
    up: ..."), or empty. */
juce::String describeLayoutRefusal (const juce::File& file);

/** For a FLAC or Ogg Vorbis file that no reader opens: "its header does not
    read" when the format's own decoder cannot read its header, else empty. */
juce::String describeHeaderDamage (const juce::File& file);

/** Seconds as the messages show a place in a file: "1:02.345". */
juce::String describeFilePosition (juce::int64 frame, double sampleRate);
