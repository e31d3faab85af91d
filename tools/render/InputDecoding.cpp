#include "InputDecoding.h"

#include <FLAC/stream_decoder.h>
// Only ov_fopen is used: the header's static callback tables would go unused.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>

namespace
{
    /** 64-bit float WAV (IEEE float, plain or extensible), converted to float. */
    class Float64WavReader final : public juce::AudioFormatReader
    {
    public:
        static std::unique_ptr<Float64WavReader> open (const juce::File& file)
        {
            auto stream = file.createInputStream();

            if (stream == nullptr)
                return nullptr;

            char riff[4], wave[4];

            if (stream->read (riff, 4) != 4 || std::memcmp (riff, "RIFF", 4) != 0)
                return nullptr;

            stream->readInt();

            if (stream->read (wave, 4) != 4 || std::memcmp (wave, "WAVE", 4) != 0)
                return nullptr;

            int channels = 0, bits = 0, tag = 0;
            double rate = 0.0;
            juce::int64 dataStart = -1, dataBytes = 0;

            while (! stream->isExhausted())
            {
                char id[4];

                if (stream->read (id, 4) != 4)
                    break;

                const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (stream->readInt()));
                const auto next = stream->getPosition() + size + (size & 1);

                if (std::memcmp (id, "fmt ", 4) == 0 && size >= 16)
                {
                    tag = stream->readShort() & 0xffff;
                    channels = stream->readShort();
                    rate = static_cast<double> (stream->readInt());
                    stream->skipNextBytes (6);
                    bits = stream->readShort();

                    // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the real tag.
                    if (tag == 0xfffe && size >= 40)
                    {
                        stream->skipNextBytes (8);
                        tag = stream->readShort() & 0xffff;
                    }
                }
                else if (std::memcmp (id, "data", 4) == 0)
                {
                    dataStart = stream->getPosition();
                    dataBytes = std::min (size, stream->getTotalLength() - dataStart);
                    break;
                }

                if (! stream->setPosition (next))
                    break;
            }

            if (tag != 3 || bits != 64 || channels <= 0 || rate <= 0.0 || dataStart < 0)
                return nullptr;

            std::unique_ptr<Float64WavReader> reader (new Float64WavReader (stream.release()));
            reader->sampleRate = rate;
            reader->numChannels = static_cast<unsigned int> (channels);
            reader->bitsPerSample = 64;
            reader->usesFloatingPointData = true;
            reader->dataStart = dataStart;
            reader->lengthInSamples = dataBytes / (8 * channels);
            return reader;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, lengthInSamples);

            if (numSamples <= 0)
                return true;

            const auto frameBytes = static_cast<size_t> (numChannels) * 8;
            frames.resize (static_cast<size_t> (numSamples) * numChannels);
            input->setPosition (dataStart + startSampleInFile * static_cast<juce::int64> (frameBytes));
            const auto bytes = static_cast<size_t> (numSamples) * frameBytes;

            if (static_cast<size_t> (input->read (frames.data(), bytes)) != bytes)
                return false;

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destChannels[ch] == nullptr || ch >= static_cast<int> (numChannels))
                    continue;

                auto* dest = reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer;

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto bits = juce::ByteOrder::littleEndianInt64 (frames.data() + static_cast<size_t> (i) * numChannels
                                                                          + static_cast<size_t> (ch));
                    double value;
                    std::memcpy (&value, &bits, sizeof (value));
                    dest[i] = static_cast<float> (value);
                }
            }

            return true;
        }

    private:
        explicit Float64WavReader (juce::InputStream* in) : juce::AudioFormatReader (in, "WAV file") {}

        juce::int64 dataStart = 0;
        std::vector<juce::uint64> frames;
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

        if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onFrame, onMetadata, onError, &state)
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

        if (ov_fopen (file.getFullPathName().toRawUTF8(), &vf) != 0)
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

    /** Frames of a WAV or AIFF file's data that are really in the file: its
        header may promise more (a cut download, a stream's placeholder size). */
    std::optional<juce::int64> framesPresentInMappableFile (juce::AudioFormat& format, const juce::File& file)
    {
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));

        if (mapped == nullptr)
            return std::nullopt;

        // The mapping is clipped to the file's size, so the mapped section ends
        // where the data really does.
        if (mapped->mapEntireFile())
            return mapped->getMappedSection().getEnd();

        // Not even the first frame maps: the file ends before its data starts.
        if (! mapped->mapSectionOfFile ({ 0, 1 }))
            return 0;

        return std::nullopt;
    }
}

std::unique_ptr<juce::AudioFormatReader> createInputReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (std::unique_ptr<juce::AudioFormatReader> byName { formats.createReaderFor (file) })
        return byName;

    if (auto stream = file.createInputStream())
        if (std::unique_ptr<juce::AudioFormatReader> byContent { formats.createReaderFor (std::move (stream)) })
            return byContent;

    return Float64WavReader::open (file);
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
    else if (dynamic_cast<const Float64WavReader*> (&reader) != nullptr)
    {
        return scan; // its length is already clipped to what the file holds
    }
    else
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;

        for (auto* format : { static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff) })
            if (format->getFormatName() == name)
                if (const auto present = framesPresentInMappableFile (*format, file))
                    scan.framesPresent = std::min (*present, promised);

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
