#include "InputDecoding.h"

#include "AudioFileLayout.h"
#include "SystemPath.h"

#include <FLAC/stream_decoder.h>
// Only ov_fopen is used: the header's static callback tables would go unused.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace
{
    /** WAV, RF64 and AIFF samples where their layout puts them: integers
        left-aligned in 32 bits as the framework's own readers hand them on
        (so its conversion to float is the same), floats as their bits. */
    class LayoutReader final : public juce::AudioFormatReader
    {
    public:
        static std::unique_ptr<LayoutReader> open (const juce::File& file, AudioFileLayout layout)
        {
            auto stream = SystemPath::openForReading (file);

            if (stream == nullptr || layout.refusal.isNotEmpty())
                return nullptr;

            std::unique_ptr<LayoutReader> reader (new LayoutReader (stream.release(), std::move (layout)));
            const auto& l = reader->layout;
            reader->sampleRate = l.sampleRate;
            reader->numChannels = static_cast<unsigned int> (l.channels);
            reader->bitsPerSample = static_cast<unsigned int> (l.bitsPerSample);
            reader->usesFloatingPointData = l.floatingPoint;
            reader->lengthInSamples = l.framesPromised;
            return reader;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Past what the file holds there is silence.
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, layout.framesPresent);

            if (numSamples <= 0)
                return true;

            const auto frameBytes = static_cast<size_t> (layout.bytesPerFrame());
            const auto bytes = static_cast<size_t> (numSamples) * frameBytes;
            frames.resize (bytes);

            if (! input->setPosition (layout.dataStart + startSampleInFile * static_cast<juce::int64> (frameBytes))
                || static_cast<size_t> (input->read (frames.data(), bytes)) != bytes)
                return false;

            const auto width = static_cast<size_t> (layout.bytesPerSample);
            // The bits below the sample's own are padding: zero in a well-made file, cleared in any other.
            const auto mask = layout.floatingPoint ? ~0u : ~0u << (32 - std::min (32, layout.bitsPerSample));

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destChannels[ch] == nullptr || ch >= layout.channels)
                    continue;

                auto* dest = destChannels[ch] + startOffsetInDestBuffer;
                const auto* p = frames.data() + static_cast<size_t> (ch) * width;

                for (int i = 0; i < numSamples; ++i, p += frameBytes)
                    dest[i] = static_cast<int> (sample (p) & mask);
            }

            return true;
        }

        const AudioFileLayout layout;

    private:
        LayoutReader (juce::InputStream* in, AudioFileLayout l)
            : juce::AudioFormatReader (in, l.aiff ? "AIFF file" : "WAV file"), layout (std::move (l)) {}

        /** One sample's bits: an integer left-aligned, a float as it is (a double rounded to one). */
        juce::uint32 sample (const char* p) const noexcept
        {
            if (layout.bytesPerSample == 8)
            {
                const auto bits = layout.bigEndian ? juce::ByteOrder::bigEndianInt64 (p) : juce::ByteOrder::littleEndianInt64 (p);
                double value;
                std::memcpy (&value, &bits, sizeof (value));
                return std::bit_cast<juce::uint32> (static_cast<float> (value));
            }

            juce::uint32 word = 0;

            // The container's bytes from the most significant down.
            for (int b = 0; b < layout.bytesPerSample; ++b)
            {
                const auto index = layout.bigEndian ? b : layout.bytesPerSample - 1 - b;
                word |= static_cast<juce::uint32> (static_cast<juce::uint8> (p[index])) << (24 - 8 * b);
            }

            return layout.unsignedBytes ? word ^ 0x80000000u : word;
        }

        std::vector<char> frames;
    };

    /** Decodes a FLAC file with libFLAC, counting frames and noting errors. */
    DecodeScan scanFlac (const juce::File& file)
    {
        struct State
        {
            DecodeScan scan;
            bool sawStreamInfo = false;
            std::optional<juce::int64> pendingError;
            FLAC__StreamDecoderErrorStatus status {};
        } state;

        const FLAC__StreamDecoderWriteCallback onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const*, void* self)
        {
            auto& s = *static_cast<State*> (self);

            // Audio after an error: the error was damage, not the end of the file.
            if (s.pendingError && ! s.scan.damagedAtFrame)
                s.scan.damagedAtFrame = s.pendingError;

            s.scan.framesPresent += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const FLAC__StreamDecoderMetadataCallback onMetadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
        {
            // A rate or channel count of zero is no stream at all.
            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
                static_cast<State*> (self)->sawStreamInfo = metadata->data.stream_info.sample_rate > 0
                                                          && metadata->data.stream_info.channels > 0;
        };
        const FLAC__StreamDecoderErrorCallback onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
        {
            auto& s = *static_cast<State*> (self);

            if (! s.pendingError)
            {
                s.pendingError = s.scan.framesPresent;
                s.status = status;
            }
        };

        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return state.scan;

        FLAC__stream_decoder_set_md5_checking (decoder, true);

        if (FLAC__stream_decoder_init_file (decoder, SystemPath::bytesOf (file).c_str(), onFrame, onMetadata, onError, &state)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            FLAC__stream_decoder_delete (decoder);
            state.scan.headerDamaged = true;
            state.scan.damage = "its header does not read";
            return state.scan;
        }

        const auto metadataRead = FLAC__stream_decoder_process_until_end_of_metadata (decoder) && state.sawStreamInfo;

        // Damage ahead of the first frame is damage like any other.
        if (metadataRead)
            FLAC__stream_decoder_process_until_end_of_stream (decoder);

        const auto cleanEnd = ! state.pendingError;
        // False when the decoded audio does not match the checksum the encoder stored.
        const auto md5Matches = FLAC__stream_decoder_finish (decoder) != 0;
        FLAC__stream_decoder_delete (decoder);

        if (! metadataRead)
        {
            state.scan.headerDamaged = true;
            state.scan.damage = "its header does not read";
        }
        else if (state.scan.damagedAtFrame)
        {
            state.scan.damage = state.status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH
                                  ? "a frame fails its checksum" : "a frame does not decode";
        }
        else if (cleanEnd && ! md5Matches)
        {
            state.scan.damagedAtFrame = 0;
            state.scan.damage = "its audio does not match the checksum in its header";
        }

        return state.scan;
    }

    /** Decodes an Ogg Vorbis file with libvorbisfile, noting holes in the stream. */
    DecodeScan scanVorbis (const juce::File& file)
    {
        DecodeScan scan;
        OggVorbis_File vf;

        if (ov_fopen (SystemPath::bytesOf (file).c_str(), &vf) != 0)
        {
            scan.headerDamaged = true;
            scan.damage = "its header does not read";
            return scan;
        }

        std::optional<juce::int64> pendingError;

        for (;;)
        {
            float** pcm = nullptr;
            int section = 0;
            const auto got = ov_read_float (&vf, &pcm, 4096, &section);

            if (got == 0)
                break;

            if (got < 0)
            {
                // OV_HOLE or OV_EBADLINK: a page is missing or garbled.
                if (! pendingError)
                    pendingError = scan.framesPresent;

                if (got != OV_HOLE && got != OV_EBADLINK)
                    break;

                continue;
            }

            if (pendingError && ! scan.damagedAtFrame)
                scan.damagedAtFrame = pendingError;

            scan.framesPresent += got;
        }

        if (scan.damagedAtFrame)
            scan.damage = "a page of the stream is missing or damaged";

        ov_clear (&vf);
        return scan;
    }

}

std::unique_ptr<juce::AudioFormatReader> createInputReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    // WAV and AIFF are read from their own layout, whatever the name says; one
    // that does not add up is refused rather than handed to a reader that guesses.
    if (auto layout = AudioFileLayout::read (file))
        return LayoutReader::open (file, std::move (*layout));

    // Opened by the name's bytes, which the framework's own opening would not use.
    for (auto* format : formats)
        if (format->canHandleFile (file))
            if (auto stream = SystemPath::openForReading (file))
                if (std::unique_ptr<juce::AudioFormatReader> byName { format->createReaderFor (stream.release(), true) })
                    return byName;

    if (auto stream = SystemPath::openForReading (file))
        if (std::unique_ptr<juce::AudioFormatReader> byContent { formats.createReaderFor (std::move (stream)) })
            return byContent;

    return nullptr;
}

juce::String describeLayoutRefusal (const juce::File& file)
{
    const auto layout = AudioFileLayout::read (file);
    return layout ? layout->refusal : juce::String();
}

DecodeScan scanInput (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto name = reader.getFormatName();
    const auto promised = reader.lengthInSamples;
    DecodeScan scan;
    scan.framesPresent = promised;

    if (name == juce::FlacAudioFormat().getFormatName())
    {
        scan = scanFlac (file);
    }
    else if (name == juce::OggVorbisAudioFormat().getFormatName())
    {
        scan = scanVorbis (file);
    }
    else if (const auto* layoutReader = dynamic_cast<const LayoutReader*> (&reader))
    {
        // The layout knows what the file really holds, and what it read around.
        scan.framesPresent = layoutReader->layout.framesPresent;
        scan.repaired = layoutReader->layout.repaired;
        return scan;
    }
    else
    {
        return scan;
    }

    // A header without a total leaves the count to the decoder.
    if (promised > 0)
        scan.framesPresent = std::min (scan.framesPresent, promised);

    return scan;
}

juce::String describeHeaderDamage (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".flac" && scanFlac (file).headerDamaged)
        return "its FLAC header does not read";

    if ((extension == ".ogg" || extension == ".oga") && scanVorbis (file).headerDamaged)
        return "its Ogg Vorbis header does not read";

    return {};
}

juce::String describeFilePosition (juce::int64 frame, double sampleRate)
{
    const auto seconds = sampleRate > 0.0 ? static_cast<double> (frame) / sampleRate : 0.0;
    const auto minutes = static_cast<int> (seconds / 60.0);
    return juce::String::formatted ("%d:%06.3f", minutes, seconds - 60.0 * minutes);
}
