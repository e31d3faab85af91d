#include "AudioFileLayout.h"

#include "SystemPath.h"

#include <cmath>
#include <cstring>

namespace
{
    bool isId (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

    juce::uint32 le32 (const char* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint32 be32 (const char* p) { return juce::ByteOrder::bigEndianInt (p); }
    int le16 (const char* p) { return juce::ByteOrder::littleEndianShort (p) & 0xffff; }
    int be16 (const char* p) { return juce::ByteOrder::bigEndianShort (p) & 0xffff; }

    /** Four letters, digits, spaces or punctuation: what a chunk's name is made of. */
    bool looksLikeChunkId (const char* id)
    {
        for (int i = 0; i < 4; ++i)
            if (id[i] < 0x20 || id[i] > 0x7e)
                return false;

        return true;
    }

    /** AIFF's 80-bit extended-precision sample rate. */
    double extendedToDouble (const char* p)
    {
        const auto exponent = be16 (p) & 0x7fff;
        const auto mantissa = (static_cast<juce::uint64> (be32 (p + 2)) << 32) | be32 (p + 6);

        if (exponent == 0 || mantissa == 0 || exponent == 0x7fff)
            return 0.0;

        return std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
    }

    /** Reads `size` bytes at `at`; false when the file has fewer. */
    bool readAt (juce::InputStream& in, juce::int64 at, char* dest, int size)
    {
        return in.setPosition (at) && in.read (dest, size) == size;
    }

    /** Checks the sample format and works out the container; a refusal when it does not add up. */
    juce::String checkFormat (AudioFileLayout& l, int blockAlign, const juce::String& encoding)
    {
        if (l.channels <= 0)
            return "its header gives no channels";

        if (l.floatingPoint)
        {
            if (l.bitsPerSample != 32 && l.bitsPerSample != 64)
                return juce::String (l.bitsPerSample) + "-bit float samples are not a format this tool reads";

            l.bytesPerSample = l.bitsPerSample / 8;
        }
        else
        {
            if (l.bitsPerSample < 8 || l.bitsPerSample > 32)
                return juce::String (l.bitsPerSample) + "-bit " + encoding + " is not a format this tool reads (8 to 32 bits)";

            l.bytesPerSample = (l.bitsPerSample + 7) / 8;

            // A WAV may hold fewer valid bits than its container: 20 in 32, say.
            if (blockAlign > 0 && blockAlign % l.channels == 0 && blockAlign / l.channels > l.bytesPerSample
                && blockAlign / l.channels <= 4)
                l.bytesPerSample = blockAlign / l.channels;
        }

        if (blockAlign > 0 && blockAlign != l.bytesPerFrame())
            return "its header does not add up: " + juce::String (l.bitsPerSample) + "-bit samples, "
                 + juce::String (l.channels) + " channels, " + juce::String (blockAlign) + " bytes a frame";

        return {};
    }

    void readWav (juce::InputStream& in, AudioFileLayout& l, bool rf64, juce::uint32 riffSize)
    {
        const auto fileSize = in.getTotalLength();
        juce::int64 rf64DataSize = -1;
        std::optional<juce::int64> dataAt, dataSize;
        int blockAlign = 0, tag = 0;
        bool sawFormat = false, dataBeforeFormat = false, dataSizeZero = false;
        l.rf64 = rf64;

        // A RIFF size of zero (a recorder that never finished its header) bounds nothing.
        auto end = fileSize;

        if (! rf64 && riffSize == 0)
            l.repaired.add ("its RIFF header gives size 0");
        else if (! rf64 && riffSize >= 4 && static_cast<juce::int64> (riffSize) + 8 < fileSize)
            end = static_cast<juce::int64> (riffSize) + 8;

        for (juce::int64 at = 12; at + 8 <= end;)
        {
            char header[8];

            if (! readAt (in, at, header, 8))
                break;

            const auto body = at + 8;
            auto size = static_cast<juce::int64> (le32 (header + 4));

            if (isId (header, "data"))
            {
                if (rf64 && size == 0xffffffff && rf64DataSize >= 0)
                    size = rf64DataSize;

                dataAt = body;
                dataBeforeFormat = ! sawFormat;

                // Audio with no length in front of it: an unfinished recording's
                // header. Unless real chunks follow, the audio runs to the end.
                if (size == 0 && body < fileSize)
                {
                    char next[8];
                    const auto chunkFollows = readAt (in, body, next, 8) && looksLikeChunkId (next)
                                           && body + 8 + static_cast<juce::int64> (le32 (next + 4)) <= fileSize;

                    if (! chunkFollows)
                    {
                        size = fileSize - body;
                        dataSizeZero = true;
                    }
                }

                dataSize = size;
                l.chunks.push_back ({ { header[0], header[1], header[2], header[3] }, at, size });
                // The audio may run past the end of a cut file: nothing after it then.
                if (body + size > fileSize)
                    break;

                at = body + size + (size & 1);
                continue;
            }

            // A chunk cut off by the end of the file ends the list.
            if (body + size > fileSize)
                break;

            l.chunks.push_back ({ { header[0], header[1], header[2], header[3] }, at, size });

            if (rf64 && isId (header, "ds64") && size >= 16)
            {
                char ds64[16];
                if (readAt (in, body, ds64, 16))
                    rf64DataSize = static_cast<juce::int64> (le32 (ds64 + 8)) | (static_cast<juce::int64> (le32 (ds64 + 12)) << 32);
            }
            else if (isId (header, "fmt ") && size >= 16 && ! sawFormat)
            {
                char fmt[40] {};
                readAt (in, body, fmt, static_cast<int> (std::min<juce::int64> (size, 40)));
                sawFormat = true;
                tag = le16 (fmt);
                l.channels = le16 (fmt + 2);
                l.sampleRate = le32 (fmt + 4);
                blockAlign = le16 (fmt + 12);
                l.bitsPerSample = le16 (fmt + 14);

                if (tag == 0xfffe)
                {
                    if (size < 40)
                    {
                        l.refusal = "its extensible format chunk is cut short";
                        return;
                    }

                    l.extensible = true;
                    l.channelMask = le32 (fmt + 20);
                    // The valid bits, when given, say how much of the container carries the sample.
                    if (const auto valid = le16 (fmt + 18); valid > 0 && valid < l.bitsPerSample)
                        l.bitsPerSample = valid;
                    tag = le16 (fmt + 24);
                }
            }

            at = body + size + (size & 1);
        }

        if (! sawFormat)
        {
            l.refusal = "it has no format chunk";
            return;
        }

        if (! dataAt)
        {
            l.refusal = "it has no data chunk";
            return;
        }

        if (tag != 1 && tag != 3)
        {
            l.refusal = "its samples are in WAV format " + juce::String::toHexString (tag)
                      + ", which this tool does not read (PCM and float only)";
            return;
        }

        l.floatingPoint = tag == 3;
        l.unsignedBytes = tag == 1 && l.bitsPerSample <= 8;

        if (auto why = checkFormat (l, blockAlign, "PCM"); why.isNotEmpty())
        {
            l.refusal = why;
            return;
        }

        if (dataBeforeFormat)
            l.repaired.add ("its data chunk comes before its format chunk");

        if (dataSizeZero)
            l.repaired.add ("its data chunk gives size 0 but audio follows it");

        l.dataStart = *dataAt;
        l.framesPromised = *dataSize / l.bytesPerFrame();
        l.framesPresent = std::min (l.framesPromised, std::max<juce::int64> (0, fileSize - l.dataStart) / l.bytesPerFrame());
    }

    void readAiff (juce::InputStream& in, AudioFileLayout& l, bool aifc)
    {
        const auto fileSize = in.getTotalLength();
        std::optional<juce::int64> dataAt, dataBytes;
        juce::int64 promised = 0;
        bool sawFormat = false;
        juce::String encoding = "PCM";
        l.aiff = true;
        l.bigEndian = true;

        for (juce::int64 at = 12; at + 8 <= fileSize;)
        {
            char header[8];

            if (! readAt (in, at, header, 8))
                break;

            const auto body = at + 8;
            const auto size = static_cast<juce::int64> (be32 (header + 4));

            if (isId (header, "SSND") && size >= 8)
            {
                char offsets[8];
                if (! readAt (in, body, offsets, 8))
                    break;

                dataAt = body + 8 + be32 (offsets);
                dataBytes = size - 8 - be32 (offsets);
                l.chunks.push_back ({ { header[0], header[1], header[2], header[3] }, at, size });

                if (body + size > fileSize)
                    break;
            }
            else
            {
                if (body + size > fileSize)
                    break;

                l.chunks.push_back ({ { header[0], header[1], header[2], header[3] }, at, size });

                if (isId (header, "COMM") && size >= 18 && ! sawFormat)
                {
                    char comm[22] {};
                    readAt (in, body, comm, static_cast<int> (std::min<juce::int64> (size, 22)));
                    sawFormat = true;
                    l.channels = be16 (comm);
                    promised = be32 (comm + 2);
                    l.bitsPerSample = be16 (comm + 6);
                    l.sampleRate = extendedToDouble (comm + 8);

                    if (aifc && size >= 22)
                    {
                        const auto* type = comm + 18;

                        if (isId (type, "sowt"))
                            l.bigEndian = false;
                        else if (isId (type, "fl32") || isId (type, "FL32") || isId (type, "fl64") || isId (type, "FL64"))
                            l.floatingPoint = true;
                        else if (! isId (type, "NONE") && ! isId (type, "twos"))
                            encoding = "'" + juce::String (type, 4) + "'";
                    }
                }
            }

            at = body + size + (size & 1);
        }

        if (! sawFormat)
        {
            l.refusal = "it has no COMM chunk";
            return;
        }

        if (! dataAt || *dataBytes < 0)
        {
            l.refusal = "it has no sound data chunk";
            return;
        }

        if (encoding != "PCM")
        {
            l.refusal = "its samples are compressed as " + encoding + ", which this tool does not read";
            return;
        }

        if (l.floatingPoint)
            l.bitsPerSample = l.bitsPerSample == 64 ? 64 : 32;

        if (auto why = checkFormat (l, 0, "PCM"); why.isNotEmpty())
        {
            l.refusal = why;
            return;
        }

        l.dataStart = *dataAt;
        l.framesPromised = promised;
        const auto inChunk = *dataBytes / l.bytesPerFrame();
        l.framesPresent = std::min ({ promised, inChunk, std::max<juce::int64> (0, fileSize - l.dataStart) / l.bytesPerFrame() });
    }
}

std::optional<AudioFileLayout> AudioFileLayout::read (const juce::File& file)
{
    const auto stream = SystemPath::openForReading (file);
    char header[12];

    if (stream == nullptr || stream->read (header, 12) != 12)
        return std::nullopt;

    auto& in = *stream;

    AudioFileLayout layout;

    if ((isId (header, "RIFF") || isId (header, "RF64")) && isId (header + 8, "WAVE"))
        readWav (in, layout, isId (header, "RF64"), le32 (header + 4));
    else if (isId (header, "FORM") && (isId (header + 8, "AIFF") || isId (header + 8, "AIFC")))
        readAiff (in, layout, isId (header + 8, "AIFC"));
    else
        return std::nullopt;

    return layout;
}
