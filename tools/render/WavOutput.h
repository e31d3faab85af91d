#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The WAV file a render writes: the samples and, from a WAV input, what the
// README promises to keep, byte for byte, and nothing the input did not carry.

/** What a WAV input carries that its render keeps. */
struct WavExtras
{
    /** Whole chunks as the input holds them, headers and padding included:
        the broadcast-wave chunk (bext), the cue points (cue ), and the INFO
        tags and cue labels (LIST INFO, LIST adtl). */
    juce::MemoryBlock chunks;
    /** The input's format chunk was WAVE_FORMAT_EXTENSIBLE, with this channel mask. */
    bool extensible = false;
    juce::uint32 channelMask = 0;
};

/** Reads those chunks from a WAV or RF64 file, where the file's layout (the
    one the samples are read from) finds them; an empty WavExtras for
    anything else. A chunk that runs past the end of the file is left out. */
WavExtras readWavExtras (const juce::File& file);

/** Writes 24-bit integer or 32-bit float WAV (RF64 past 4 GiB), with the
    extras between the format chunk and the data; a float file's format chunk
    carries its extension size and is followed by a fact chunk. Integer samples are taken
    as the framework passes them, left-aligned in 32 bits. */
class WavOutputWriter final : public juce::AudioFormatWriter
{
public:
    /** Takes ownership of `stream`. */
    WavOutputWriter (juce::OutputStream* stream, double rate, unsigned int channels, bool floatSamples, WavExtras extras);
    ~WavOutputWriter() override;

    bool write (const int** samples, int numSamples) override;
    bool flush() override;

private:
    bool writeHeader();

    WavExtras kept;
    juce::int64 headerStart = 0;
    juce::uint64 dataBytes = 0;
    juce::MemoryBlock frames;
    bool failed = false;
};
