#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** How a WAV, RF64 or AIFF file lays out its audio and its other chunks: the
    one reading of a file's chunks that the sample reader and the copying of
    kept chunks both use, so the two always agree on where the audio is. */
struct AudioFileLayout
{
    /** One chunk wholly inside the file, as its header gives it. */
    struct Chunk
    {
        char id[4];
        juce::int64 start = 0; ///< of its 8-byte header
        juce::int64 size = 0;  ///< of its contents, without header and pad byte
    };

    bool aiff = false;
    bool rf64 = false;

    int channels = 0;
    double sampleRate = 0.0;
    /** The bits of a sample that carry it (12 in a 16-bit container, say). */
    int bitsPerSample = 0;
    /** The bytes each sample takes: 1 to 4, or 8 for 64-bit float. */
    int bytesPerSample = 0;
    bool floatingPoint = false;
    bool bigEndian = false;
    /** 8-bit WAV: unsigned, centred on 128. */
    bool unsignedBytes = false;
    /** WAVE_FORMAT_EXTENSIBLE, with its speaker mask. */
    bool extensible = false;
    juce::uint32 channelMask = 0;

    juce::int64 dataStart = 0;
    /** Frames the header promises, and those really in the file. */
    juce::int64 framesPromised = 0, framesPresent = 0;

    /** In file order; a chunk cut off by the end of the file ends the list. */
    std::vector<Chunk> chunks;
    /** Header faults read around, each for a warning: "its data chunk gives size 0". */
    juce::StringArray repaired;
    /** Why the samples cannot be read; empty when they can. */
    juce::String refusal;

    int bytesPerFrame() const noexcept { return channels * bytesPerSample; }

    /** Reads the layout of a WAV, RF64 or AIFF(-C) file; nothing for any other file. */
    static std::optional<AudioFileLayout> read (const juce::File& file);
};
