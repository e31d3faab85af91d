#include "WavOutput.h"

#include "AudioFileLayout.h"

#include <algorithm>
#include <cstring>

namespace
{
    bool isId (const char* bytes, const char* id)
    {
        return std::memcmp (bytes, id, 4) == 0;
    }

    // Room for the ds64 chunk an RF64 file needs in place of JUNK.
    constexpr int junkSize = 28;

    void writeId (juce::OutputStream& out, const char* id)
    {
        out.write (id, 4);
    }
}

WavExtras readWavExtras (const juce::File& file)
{
    WavExtras extras;
    const auto layout = AudioFileLayout::read (file);

    if (! layout || layout->aiff)
        return extras;

    extras.extensible = layout->extensible;
    extras.channelMask = layout->channelMask;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return extras;

    juce::MemoryOutputStream chunks (extras.chunks, false);

    for (const auto& chunk : layout->chunks)
    {
        auto keep = isId (chunk.id, "bext") || isId (chunk.id, "cue ");

        if (isId (chunk.id, "LIST") && chunk.size >= 4)
        {
            char type[4];
            keep = in.setPosition (chunk.start + 8) && in.read (type, 4) == 4
                && (isId (type, "INFO") || isId (type, "info") || isId (type, "adtl"));
        }

        // An odd-sized chunk gets its pad byte here, whether or not the input had one.
        if (keep && in.setPosition (chunk.start))
        {
            chunks.writeFromInputStream (in, 8 + chunk.size);

            if ((chunk.size & 1) != 0)
                chunks.writeByte (0);
        }
    }

    chunks.flush();
    return extras;
}

//==============================================================================
WavOutputWriter::WavOutputWriter (juce::OutputStream* stream, double rate, unsigned int channels, bool floatSamples, WavExtras extras)
    : juce::AudioFormatWriter (stream, "WAV file", rate, channels, floatSamples ? 32u : 24u), kept (std::move (extras))
{
    usesFloatingPointData = floatSamples;
    headerStart = output->getPosition();
    failed = ! writeHeader();
}

WavOutputWriter::~WavOutputWriter()
{
    // An odd number of data bytes is padded to keep the chunks aligned.
    if ((dataBytes & 1) != 0)
        output->writeByte (0);

    writeHeader();
}

bool WavOutputWriter::write (const int** samples, int numSamples)
{
    if (failed)
        return false;

    const auto bytesPerSample = static_cast<size_t> (bitsPerSample / 8);
    const auto bytes = static_cast<size_t> (numSamples) * numChannels * bytesPerSample;
    frames.ensureSize (bytes);
    auto* dest = static_cast<juce::uint8*> (frames.getData());

    for (int i = 0; i < numSamples; ++i)
    {
        for (unsigned int ch = 0; ch < numChannels; ++ch)
        {
            // Float samples arrive as their bits; integers left-aligned, the top 24 bits kept.
            const auto value = static_cast<juce::uint32> (samples[ch] != nullptr ? samples[ch][i] : 0);

            if (usesFloatingPointData)
                *dest++ = static_cast<juce::uint8> (value);

            *dest++ = static_cast<juce::uint8> (value >> 8);
            *dest++ = static_cast<juce::uint8> (value >> 16);
            *dest++ = static_cast<juce::uint8> (value >> 24);
        }
    }

    if (bytes > 0 && ! output->write (frames.getData(), bytes))
    {
        failed = true;
        return false;
    }

    dataBytes += bytes;
    return true;
}

bool WavOutputWriter::flush()
{
    const auto end = output->getPosition();
    return writeHeader() && output->setPosition (end);
}

bool WavOutputWriter::writeHeader()
{
    if (! output->setPosition (headerStart))
        return false;

    // Float WAV is not PCM: its format chunk carries the extension size (0), and a
    // fact chunk gives its length in frames, as readers of the format expect.
    const auto formatSize = kept.extensible ? 40 : (usesFloatingPointData ? 18 : 16);
    const auto factBytes = usesFloatingPointData ? 12 : 0;
    const auto headerBytes = static_cast<juce::uint64> (4 + 8 + junkSize + 8 + formatSize + factBytes
                                                        + static_cast<int> (kept.chunks.getSize()) + 8);
    const auto riffSize = headerBytes + dataBytes + (dataBytes & 1);
    const auto isRf64 = riffSize > 0xffffffffull;
    const auto blockAlign = static_cast<int> (numChannels * bitsPerSample / 8);

    writeId (*output, isRf64 ? "RF64" : "RIFF");
    output->writeInt (isRf64 ? -1 : static_cast<int> (static_cast<juce::uint32> (riffSize)));
    writeId (*output, "WAVE");

    writeId (*output, isRf64 ? "ds64" : "JUNK");
    output->writeInt (junkSize);

    if (isRf64)
    {
        output->writeInt64 (static_cast<juce::int64> (riffSize));
        output->writeInt64 (static_cast<juce::int64> (dataBytes));
        output->writeInt64 (static_cast<juce::int64> (dataBytes / static_cast<juce::uint64> (blockAlign)));
        output->writeInt (0);
    }
    else
    {
        output->writeRepeatedByte (0, junkSize);
    }

    writeId (*output, "fmt ");
    output->writeInt (formatSize);
    output->writeShort (static_cast<short> (kept.extensible ? 0xfffe : (usesFloatingPointData ? 3 : 1)));
    output->writeShort (static_cast<short> (numChannels));
    output->writeInt (static_cast<int> (sampleRate));
    output->writeInt (static_cast<int> (sampleRate) * blockAlign);
    output->writeShort (static_cast<short> (blockAlign));
    output->writeShort (static_cast<short> (bitsPerSample));

    if (kept.extensible)
    {
        // cbSize, valid bits, the mask, then the sub-format GUID (PCM or IEEE float).
        static constexpr juce::uint8 guidTail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        output->writeShort (22);
        output->writeShort (static_cast<short> (bitsPerSample));
        output->writeInt (static_cast<int> (kept.channelMask));
        output->writeInt (usesFloatingPointData ? 3 : 1);
        output->write (guidTail, sizeof (guidTail));
    }
    else if (usesFloatingPointData)
    {
        output->writeShort (0);
    }

    if (usesFloatingPointData)
    {
        const auto frameCount = dataBytes / static_cast<juce::uint64> (blockAlign);
        writeId (*output, "fact");
        output->writeInt (4);
        // Past 32 bits the RF64 header's own count holds it.
        output->writeInt (static_cast<int> (static_cast<juce::uint32> (std::min<juce::uint64> (frameCount, 0xffffffffull))));
    }

    if (kept.chunks.getSize() > 0) // an empty block has no data pointer to hand on
        output->write (kept.chunks.getData(), kept.chunks.getSize());

    writeId (*output, "data");
    // The stream's own status, checked by the caller, says whether all of it arrived.
    return output->writeInt (isRf64 ? -1 : static_cast<int> (static_cast<juce::uint32> (dataBytes)));
}
