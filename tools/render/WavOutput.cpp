#include "WavOutput.h"

#include "AudioFileLayout.h"
#include "LoudnessMeter.h"
#include "SystemPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    bool isId (const char* bytes, const char* id)
    {
        return std::memcmp (bytes, id, 4) == 0;
    }

    bool isAnyOf (const char* id, std::initializer_list<const char*> ids)
    {
        return std::any_of (ids.begin(), ids.end(), [id] (const char* other) { return isId (id, other); });
    }

    // Room for the ds64 chunk an RF64 file needs in place of JUNK.
    constexpr int junkSize = 28;

    // A chunk past this is not held in memory to be copied; the note names it.
    constexpr juce::int64 largestKeptChunk = 64 * 1024 * 1024;

    // Where a bext chunk's version and, from version 2, its loudness record lie
    // (EBU Tech 3285): after the texts, dates, time reference and the UMID.
    constexpr juce::int64 bextVersionAt = 346, bextLoudnessAt = 412, bextLoudnessBytes = 10;

    void writeId (juce::OutputStream& out, const char* id)
    {
        out.write (id, 4);
    }

    /** Written anew for the output: the sample format, its length, the audio. */
    bool describesFormat (const char* id)
    {
        return isAnyOf (id, { "fmt ", "fact", "data", "ds64", "COMM", "SSND", "FVER" });
    }

    /** Room held for later chunks, with nothing in it. */
    bool isPadding (const char* id)
    {
        return isAnyOf (id, { "JUNK", "junk", "PAD ", "pad ", "FLLR" });
    }

    /** Figures of the input's samples (peaks, their envelope, a checksum of
        them), which the rendered samples would contradict. */
    bool describesOldSamples (const char* id)
    {
        return isAnyOf (id, { "PEAK", "levl", "MD5 " });
    }
}

void WavExtras::setBextLoudness (const LoudnessFigures* figures)
{
    if (bextLoudnessAt < 0)
        return;

    const auto field = [figures] (double LoudnessFigures::*member)
    {
        // Unknown: no measurement, no figure (silence), or none the field can hold.
        const auto value = figures != nullptr ? std::round (figures->*member * 100.0) : std::numeric_limits<double>::quiet_NaN();
        return std::isfinite (value) && value >= -32768.0 && value < 32767.0 ? static_cast<juce::int16> (value)
                                                                              : static_cast<juce::int16> (0x7fff);
    };

    juce::int16 record[] { field (&LoudnessFigures::integratedLufs), field (&LoudnessFigures::rangeLu),
                           field (&LoudnessFigures::truePeakDb), field (&LoudnessFigures::maxMomentaryLufs),
                           field (&LoudnessFigures::maxShortTermLufs) };
    auto* at = static_cast<juce::uint8*> (chunks.getData()) + bextLoudnessAt;

    for (auto value : record)
    {
        const auto bits = static_cast<juce::uint16> (value);
        *at++ = static_cast<juce::uint8> (bits & 0xff);
        *at++ = static_cast<juce::uint8> (bits >> 8);
    }
}

WavExtras readWavExtras (const juce::File& file)
{
    WavExtras extras;
    const auto layout = AudioFileLayout::read (file);

    if (! layout)
        return extras;

    const auto stream = SystemPath::openForReading (file);

    if (stream == nullptr)
        return extras;

    auto& in = *stream;

    const auto nameOf = [&in] (const AudioFileLayout::Chunk& chunk)
    {
        // Four ASCII characters; a damaged name's other bytes show as "?".
        const auto text = [] (const char* id)
        {
            juce::String name;

            for (int i = 0; i < 4; ++i)
                name << juce::String::charToString (id[i] >= 0x20 && id[i] < 0x7f ? id[i] : '?');

            return name;
        };

        auto name = text (chunk.id);
        char type[4];

        // A list says what it lists: "LIST/INFO", "LIST/exif".
        if (isId (chunk.id, "LIST") && chunk.size >= 4 && in.setPosition (chunk.start + 8) && in.read (type, 4) == 4)
            name << "/" << text (type);

        return name;
    };

    extras.extensible = layout->extensible && ! layout->aiff;
    extras.channelMask = layout->channelMask;

    for (const auto& chunk : layout->chunks)
    {
        if (describesFormat (chunk.id) || isPadding (chunk.id))
            continue;

        if (layout->aiff)
        {
            extras.dropped.push_back ({ nameOf (chunk), "an AIFF's chunks do not carry into a WAV" });
            continue;
        }

        if (describesOldSamples (chunk.id))
        {
            extras.dropped.push_back ({ nameOf (chunk), "they describe the input's samples, not the rendered ones" });
            continue;
        }

        if (chunk.size > largestKeptChunk)
        {
            extras.dropped.push_back ({ nameOf (chunk), "larger than 64 MiB" });
            continue;
        }

        juce::MemoryBlock bytes;

        if (! in.setPosition (chunk.start)
            || in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (8 + chunk.size)) != static_cast<size_t> (8 + chunk.size))
        {
            extras.dropped.push_back ({ nameOf (chunk), "it could not be read" });
            continue;
        }

        // An odd-sized chunk gets its pad byte here, whether or not the input had one.
        if ((chunk.size & 1) != 0)
            bytes.append ("", 1);

        const auto keptAt = static_cast<juce::int64> (extras.chunks.getSize());
        extras.chunks.append (bytes.getData(), bytes.getSize());
        extras.carried.add (nameOf (chunk));

        if (isId (chunk.id, "bext") && chunk.size >= bextLoudnessAt + bextLoudnessBytes)
        {
            char version[2];

            if (in.setPosition (chunk.start + 8 + bextVersionAt) && in.read (version, 2) == 2
                && juce::ByteOrder::littleEndianShort (version) >= 2)
                extras.bextLoudnessAt = keptAt + 8 + bextLoudnessAt;
        }
    }

    // The input's loudness is never passed off as the output's.
    extras.setBextLoudness (nullptr);
    return extras;
}

juce::StringArray notesOnDropped (const WavExtras& extras, const juce::String& inputShown)
{
    juce::StringArray reasons, notes;

    for (const auto& d : extras.dropped)
        reasons.addIfNotAlreadyThere (d.why);

    for (const auto& why : reasons)
    {
        juce::StringArray names;

        for (const auto& d : extras.dropped)
            if (d.why == why)
                names.addIfNotAlreadyThere ("'" + d.name + "'");

        notes.add ("note: " + inputShown + ": " + names.joinIntoString (", ") + " left out of the output (" + why + ")");
    }

    return notes;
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
    const auto headerBytes = static_cast<juce::uint64> (4 + 8 + junkSize + 8 + formatSize + factBytes + 8)
                           + static_cast<juce::uint64> (kept.chunks.getSize());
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
