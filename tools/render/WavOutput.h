#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// The WAV file a render writes: the samples and, from a WAV input, every
// chunk that is neither about the sample format nor about the input's old
// samples, byte for byte, and nothing the input did not carry but what a WAV
// needs (README, "Metadata").

struct LoudnessFigures;

/** What a WAV input carries that its render keeps, and what it leaves out. */
struct WavExtras
{
    /** Whole chunks as the input holds them, headers and padding included:
        bext, cue , LIST of any type, iXML, id3 , smpl, inst, acid, cart,
        axml, _PMX, DISP and any other chunk the tool does not know. */
    juce::MemoryBlock chunks;
    /** The names of those chunks, in order: "bext", "LIST/INFO". */
    juce::StringArray carried;
    /** The input's format chunk was WAVE_FORMAT_EXTENSIBLE, with this channel mask. */
    bool extensible = false;
    juce::uint32 channelMask = 0;
    /** Where in `chunks` a bext version 2's loudness record starts (five
        16-bit fields, LoudnessValue first), or -1. It reads unknown until
        setBextLoudness gives the output's own measurement. */
    juce::int64 bextLoudnessAt = -1;

    /** A chunk of the input that the output does not carry, and why. */
    struct Dropped
    {
        juce::String name; ///< "PEAK", "LIST/exif"
        juce::String why;  ///< "they describe the input's samples, not the rendered ones"
    };
    std::vector<Dropped> dropped;

    /** Writes the loudness record of a bext version 2 chunk from `figures`
        (hundredths of LU, LUFS and dBTP), or marks it unknown (0x7FFF, as
        EBU Tech 3285 gives it) where `figures` is null or a figure has no value. */
    void setBextLoudness (const LoudnessFigures* figures);
};

/** Reads those chunks from a WAV or RF64 file, where the file's layout (the
    one the samples are read from) finds them, and names the metadata it
    leaves out (an AIFF's chunks all). An empty WavExtras for other files.
    A chunk that runs past the end of the file is left out. */
WavExtras readWavExtras (const juce::File& file);

/** One "note: " line for each reason chunks were left out, naming them:
    "note: 'in.wav': 'PEAK', 'MD5 ' left out (they describe ...)". */
juce::StringArray notesOnDropped (const WavExtras& extras, const juce::String& inputShown);

/** Writes 24-bit integer or 32-bit float WAV (RF64 past 4 GiB), with the
    extras between the format chunk and the data; a float file's format chunk
    carries its extension size and is followed by a fact chunk. Integer samples are taken
    as the framework passes them, left-aligned in 32 bits. */
class WavOutputWriter final : public juce::AudioFormatWriter
{
public:
    /** Takes ownership of `stream`. The header starts with a 28-byte JUNK
        chunk, which becomes the ds64 chunk should the file pass 4 GiB. */
    WavOutputWriter (juce::OutputStream* stream, double rate, unsigned int channels, bool floatSamples, WavExtras extras);
    ~WavOutputWriter() override;

    bool write (const int** samples, int numSamples) override;
    /** Rewrites a kept bext version 2's loudness record (see WavExtras); the
        header takes it when it is next written (flush, or the end). */
    void setBextLoudness (const LoudnessFigures* figures) { kept.setBextLoudness (figures); }
    bool flush() override;

private:
    bool writeHeader();

    WavExtras kept;
    juce::int64 headerStart = 0;
    juce::uint64 dataBytes = 0;
    juce::MemoryBlock frames;
    bool failed = false;
};
