/*
 * Runs the command-line tool on audio and state files built byte by byte in a scratch folder, then
 * checks its exit code, its messages and what it wrote. The tone formula is the common reference:
 * `encode` quantises it into a container, and the tests compare the samples read back with the
 * same formula. Where samples are compared the plug-in is bypassed, so a difference comes from
 * reading or writing and not from processing. Tests that damage a file patch the 16-bit WAV from
 * `encode` and rely on its 44-byte header, so a change to that layout moves their offsets too.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

// Inputs read right or refused with a reason, header faults named, clipping
// counted, and names shown with their control characters written out.

using namespace RenderTestSupport;

namespace
{
    using RenderInput = ScratchFolder;

    // A tenth of a second. The AIFF header in `encode` holds the rate as fixed bytes, so a new
    // rate must be entered there by hand as well.
    constexpr int rate = 48000, frames = 4800;

    /** The test tone at a sample, in -0.9 .. 0.9. */
    double tone (int channel, int i)
    {
        // The channels get different pitches so that swapped or merged channels cannot pass for
        // correct ones.
        return 0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * (channel == 0 ? 441.0 : 662.0) * i / rate);
    }

    /** The tone quantised to `bits`, as a signed integer. */
    juce::int64 quantised (int channel, int i, int bits)
    {
        // The 64-bit 1 keeps the shift in range at 32 bits, where an int would overflow. At 16
        // bits the factor is 32767, so the tone's peak of 0.9 becomes 29490.
        return std::llround (tone (channel, i) * (double) ((juce::int64 { 1 } << (bits - 1)) - 1));
    }

    // `bits` is the number of significant bits and `containerBytes` the room each sample takes in
    // the file. The container must hold at least `bits`, or the shift in `encode` would be
    // negative.
    struct Layout
    {
        const char* what;
        enum Kind { wav, extensible, rf64, aiff, aifcLittle } kind;
        int bits, containerBytes, channels;
    };

    /** The tone in the given layout, each sample left-aligned in its container. */
    juce::MemoryBlock encode (const Layout& l)
    {
        // The samples are encoded first because the chunk sizes in the headers below depend on
        // their byte count.
        juce::MemoryOutputStream samples;

        for (int i = 0; i < frames; ++i)
        {
            for (int ch = 0; ch < l.channels; ++ch)
            {
                // Moves the sample to the top of its container and leaves zeros below: 20 bits in
                // 4 bytes shift by 12, while 16 bits in 2 bytes do not shift. A reader that takes
                // the whole container as the sample then gets the same level.
                auto word = (juce::uint64) (quantised (ch, i, l.bits) << (8 * l.containerBytes - l.bits));
                if (l.bits <= 8 && l.kind != Layout::aiff && l.kind != Layout::aifcLittle)
                    word ^= 0x80; // 8-bit WAV is unsigned
                for (int b = 0; b < l.containerBytes; ++b)
                {
                    // Plain AIFF stores the high byte first, so a 3-byte sample uses shifts 16, 8,
                    // 0. The other kinds, little-endian AIFF-C included, use 0, 8, 16.
                    const auto shift = l.kind == Layout::aiff ? 8 * (l.containerBytes - 1 - b) : 8 * b;
                    samples.writeByte ((char) ((word >> shift) & 0xff));
                }
            }
        }

        const auto data = samples.getMemoryBlock();
        const auto bytes = (int) data.getSize();
        const auto blockAlign = l.channels * l.containerBytes;
        juce::MemoryOutputStream out;

        if (l.kind == Layout::aiff || l.kind == Layout::aifcLittle)
        {
            const auto aifc = l.kind == Layout::aifcLittle;
            // 18 is channels (2), frame count (4), bits (2) and rate (10). AIFF-C adds the
            // four-letter compression type and two bytes for an empty name, which makes 24.
            const auto commSize = aifc ? 24 : 18;
            const auto be32 = [&out] (juce::uint32 v) { out.writeIntBigEndian ((int) v); };
            out.write ("FORM", 4);
            // Counts everything after this field: the form type, the COMM header and body, the
            // SSND header, its two leading words and the samples. For 16-bit stereo that is 4 + 8
            // + 18 + 8 + 8 + 19200 = 19246.
            be32 ((juce::uint32) (4 + 8 + commSize + 8 + 8 + bytes));
            out.write (aifc ? "AIFC" : "AIFF", 4);
            out.write ("COMM", 4);
            be32 ((juce::uint32) commSize);
            out.writeShortBigEndian ((short) l.channels);
            be32 ((juce::uint32) frames);
            out.writeShortBigEndian ((short) l.bits);
            // 48000 as an 80-bit extended float.
            const char rate80[10] { 0x40, 0x0e, (char) 0xbb, (char) 0x80, 0, 0, 0, 0, 0, 0 };
            out.write (rate80, 10);
            if (aifc)
                out.write ("sowt\0\0", 6); // type and an empty name
            out.write ("SSND", 4);
            be32 ((juce::uint32) (8 + bytes));
            // The offset and block size that open an SSND body. Both are zero, so the samples
            // follow at once, and the chunk size above counts these 8 bytes.
            be32 (0);
            be32 (0);
            out.write (data.getData(), data.getSize());
            return out.getMemoryBlock();
        }

        const auto ext = l.kind == Layout::extensible;
        const auto fmtSize = ext ? 40 : 16;
        const auto rf64 = l.kind == Layout::rf64;
        out.write (rf64 ? "RF64" : "RIFF", 4);
        // The size leaves out the first 8 bytes: 16-bit stereo gives 4 + 8 + 16 + 8 + 19200 =
        // 19236 in a file of 19244. RF64 writes -1, all bits set, to send the reader to the 64-bit
        // sizes in ds64.
        out.writeInt (rf64 ? -1 : 4 + (rf64 ? 36 : 0) + 8 + fmtSize + 8 + bytes);
        out.write ("WAVE", 4);
        if (rf64)
        {
            out.write ("ds64", 4);
            // Three 64-bit values and one 32-bit table length of zero make 28 bytes. With the
            // 8-byte chunk header that is the 36 added to the RIFF size below.
            out.writeInt (28);
            out.writeInt64 (4 + 36 + 8 + fmtSize + 8 + bytes);
            out.writeInt64 (bytes);
            out.writeInt64 (frames);
            out.writeInt (0);
        }
        out.write ("fmt ", 4);
        out.writeInt (fmtSize);
        out.writeShort ((short) (ext ? 0xfffe : 1));
        out.writeShort ((short) l.channels);
        out.writeInt (rate);
        out.writeInt (rate * blockAlign);
        out.writeShort ((short) blockAlign);
        // The extensible format gives the container width here and the significant bits in its
        // extension. The plain format has only this field, so a width such as 20 is written as it
        // is and the 3-byte container follows from the block size.
        out.writeShort ((short) (ext ? 8 * l.containerBytes : l.bits));
        if (ext)
        {
            static constexpr unsigned char pcmGuid[] { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            // The extension holds the valid bits (2), the channel mask (4) and the subformat GUID
            // (16). With this 2-byte length and the 16 basic bytes that gives the 40 in `fmtSize`.
            out.writeShort (22);
            out.writeShort ((short) l.bits);
            // Channel mask: 4 is front centre for mono, 3 is front left plus front right.
            out.writeInt (l.channels == 1 ? 4 : 3);
            out.write (pcmGuid, sizeof (pcmGuid));
        }
        out.write ("data", 4);
        out.writeInt (rf64 ? -1 : bytes);
        out.write (data.getData(), data.getSize());
        if ((bytes & 1) != 0)
            out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** The frame count and format of a WAV's fmt/fact chunks, as written. */
    struct WavHeader
    {
        // -1 stays where a field was not found, so a missing extension differs from one of length
        // 0, which float output is expected to have.
        int formatSize = -1, extensionSize = -1;
        juce::int64 factFrames = -1;
    };

    // Walks the chunks from byte 12, just past the RIFF header, and stops at the data chunk, so a
    // fact chunk behind the audio is not seen. A file that cannot be loaded leaves every field at
    // -1.
    WavHeader headerOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* p = static_cast<const char*> (bytes.getData());
        WavHeader h;

        for (size_t at = 12; at + 8 <= bytes.getSize();)
        {
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (p + at + 4);
            if (std::memcmp (p + at, "fmt ", 4) == 0)
            {
                h.formatSize = (int) size;
                // The extension length follows the 16 basic bytes, so a format chunk shorter than
                // 18 has none.
                if (size >= 18)
                    h.extensionSize = juce::ByteOrder::littleEndianShort (p + at + 8 + 16);
            }
            if (std::memcmp (p + at, "fact", 4) == 0 && size >= 4)
                h.factFrames = juce::ByteOrder::littleEndianInt (p + at + 8);
            if (std::memcmp (p + at, "data", 4) == 0)
                break;
            // Chunks start on even offsets, so an odd size is followed by a pad byte that the size
            // does not count. Without the last term the walk would lose its place after such a
            // chunk.
            at += 8 + size + (size & 1);
        }

        return h;
    }

    /** No byte below 0x20 but the line breaks, nor DEL. */
    bool hasNoRawControls (const juce::String& text)
    {
        // Goes through decoded characters, not bytes, so the bytes of a multi-byte character are
        // not tested one by one. Tab and carriage return count as controls, and an empty text
        // passes.
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if ((c < 0x20 && c != '\n') || c == 0x7f)
                return false;
        }
        return true;
    }
}

// Writes 54 layouts: 25 widths in both WAV and AIFF, plus four special containers. `out.wav` is
// shared by all of them, hence `--overwrite`.
TEST_F (RenderInput, readsEveryPcmWidthInEveryContainer)
{
    // Bypassed, the float output is the input as read, whatever the width and
    // the container. Noise or a doubled length fails at once.
    std::vector<Layout> layouts;
    for (int bits = 8; bits <= 32; ++bits)
    {
        // Rounds up to whole bytes: 8 bits take 1, 17 take 3 and 32 take 4.
        layouts.push_back ({ "WAV", Layout::wav, bits, (bits + 7) / 8, 2 });
        layouts.push_back ({ "AIFF", Layout::aiff, bits, (bits + 7) / 8, 2 });
    }
    layouts.push_back ({ "WAV, 20 bits in 32", Layout::extensible, 20, 4, 2 });
    layouts.push_back ({ "WAV, 12 bits in 16, mono", Layout::extensible, 12, 2, 1 });
    layouts.push_back ({ "RF64, 18 bits in 24", Layout::rf64, 18, 3, 2 });
    layouts.push_back ({ "AIFF-C little-endian, 20 bits", Layout::aifcLittle, 20, 3, 2 });

    for (const auto& l : layouts)
    {
        const auto name = juce::String (l.what) + " " + juce::String (l.bits) + " in " + juce::String (l.containerBytes * 8);
        SCOPED_TRACE (name);
        // The kind's number and the width keep the input names apart, for example `in0-16.wav` for
        // 16-bit WAV.
        const auto in = file ("in" + juce::String (l.kind) + "-" + juce::String (l.bits) + (l.kind == Layout::aiff || l.kind == Layout::aifcLittle ? ".aif" : ".wav"));
        const auto encoded = encode (l);
        ASSERT_TRUE (in.replaceWithData (encoded.getData(), encoded.getSize()));

        const auto result = runTool (withPlugin ({ "--float", "--no-loudness", "--overwrite", "--set", "bypass=on",
                                                   in.getFullPathName(), path ("out.wav") }), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // These files are well formed, so even a warning on a successful run fails the test.
        EXPECT_TRUE (result.err.isEmpty()) << result.err;
        const auto out = readAudio (file ("out.wav"));
        // These two checks must stop the test, because the loops below index the buffer by the
        // expected sizes.
        ASSERT_EQ (out.buffer.getNumSamples(), frames);
        ASSERT_EQ (out.buffer.getNumChannels(), l.channels);

        // Each sample is its integer over 2^(bits - 1), to float precision.
        auto worst = 0.0;
        for (int ch = 0; ch < l.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                worst = std::max (worst, std::abs (out.buffer.getSample (ch, i) - std::ldexp ((double) quantised (ch, i, l.bits), 1 - l.bits)));
        // A float in this range is accurate to about 6e-8, which the limit leaves room for. Up to
        // 23 bits an error of a single step still shows, as that step is 2.4e-7; at 24 bits and
        // above it is smaller than the limit.
        EXPECT_LE (worst, 2.0e-7) << name;
    }
}

// Each row has one format field combination that must be refused, and `says` is the part of the
// message that proves it was refused for that reason and not another.
TEST_F (RenderInput, refusesLayoutsThatDoNotAddUpWithTheReason)
{
    struct Case { const char* what; int tag, bits, blockAlign; const char* says; };
    const Case cases[] {
        { "4-bit samples", 1, 4, 2, "8 to 32 bits" },
        { "16 bits in 3-byte frames, stereo", 1, 16, 3, "does not add up" },
        { "24 bits in 2-byte frames, mono", 1, 24, 2, "does not add up" },
        { "ADPCM", 2, 4, 2048, "PCM and float only" },
        { "48-bit float", 3, 48, 12, "float samples are not a format" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The form type (4), the whole format chunk (24), the data header (8) and the samples. The
        // outer sizes are right, so only the format fields are at odds.
        out.writeInt (4 + 24 + 8 + 4096);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) c.tag);
        // The channel count follows from the block size: 3 marks the one stereo row, where 16 bits
        // would need 4 bytes per frame. A new row with a block size of 3 becomes stereo as well.
        out.writeShort (c.blockAlign == 3 ? 2 : 1);
        out.writeInt (rate);
        out.writeInt (rate * c.blockAlign);
        out.writeShort ((short) c.blockAlign);
        out.writeShort ((short) c.bits);
        out.write ("data", 4);
        out.writeInt (4096);
        out.writeRepeatedByte (0x55, 4096);
        ASSERT_TRUE (file ("odd.wav").replaceWithData (out.getData(), out.getDataSize()));

        const auto result = runTool (withPlugin ({ path ("odd.wav"), path ("out.wav") }), folder);
        EXPECT_NE (result.exitCode, 0);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("cannot be read") && result.err.contains (c.says)) << result.err;
        // A refusal must not leave an output file behind. No row may create `out.wav`, so a
        // leftover from an earlier row would show up here too.
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

TEST_F (RenderInput, damagedHeadersGiveTheAudioThatIsThereAndNameTheFault)
{
    // Each of these rendered an empty file with exit 0.
    const auto good = encode ({ "WAV", Layout::wav, 16, 2, 2 });
    const auto* g = static_cast<const char*> (good.getData());
    // 44 is the RIFF header (12), the format chunk (24) and the data chunk's header (8), as
    // `encode` writes them for plain WAV.
    const auto dataBytes = good.getSize() - 44;

    // The RIFF size sits at byte 4, the data chunk's size at byte 40.
    const auto withInt = [&] (size_t at, int value)
    {
        juce::MemoryBlock b (good);
        auto v = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
        std::memcpy (static_cast<char*> (b.getData()) + at, &v, 4);
        return b;
    };

    // data ahead of fmt: RIFF header, then the data chunk, then the format chunk.
    juce::MemoryOutputStream reordered;
    // Bytes 0 to 11, then 36 to the end, then 12 to 35. The total length does not change, so the
    // RIFF size stays right and the order is the only fault.
    reordered.write (g, 12);
    reordered.write (g + 36, 8 + dataBytes);
    reordered.write (g + 12, 24);

    struct Case { const char* what; juce::MemoryBlock bytes; const char* says; };
    const Case cases[] {
        { "data size 0", withInt (40, 0), "data chunk gives size 0" },
        { "RIFF size 0", withInt (4, 0), "RIFF header gives size 0" },
        { "data before fmt", reordered.getMemoryBlock(), "data chunk comes before its format chunk" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file ("damaged.wav").replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto result = runTool (withPlugin ({ "--overwrite", "--no-loudness", "--set", "bypass=on", "--float",
                                                   path ("damaged.wav"), path ("out.wav") }), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("warning") && result.err.contains (c.says)) << result.err;
        const auto out = readAudio (file ("out.wav"));
        // The full length must come back although the header gives a size of 0 or an unusual
        // order.
        ASSERT_EQ (out.buffer.getNumSamples(), frames);
        // At this sample the right channel is about 0.62 and the left about -0.44, so swapped
        // channels or a wrong start offset show. The tolerance covers 16-bit rounding and the
        // 32767 to 32768 scale difference, together under 5e-5.
        EXPECT_NEAR (out.buffer.getSample (1, 100), tone (1, 100), 1.0e-4);
    }
}

// Only the header and the length are checked, so the plug-in need not be bypassed. Float output
// needs an 18-byte format chunk with an empty extension and a fact chunk giving the frames; 24-bit
// output keeps the 16-byte chunk and has neither.
TEST_F (RenderInput, floatOutputCarriesTheFormatExtensionAndAFactChunk)
{
    const auto tone16 = encode ({ "WAV", Layout::wav, 16, 2, 2 });
    ASSERT_TRUE (file ("in.wav").replaceWithData (tone16.getData(), tone16.getSize()));

    struct Case { const char* what; bool isFloat; WavHeader expected; };
    for (const auto& c : { Case { "float", true, { 18, 0, frames } }, Case { "24-bit", false, { 16, -1, -1 } } })
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args { "--overwrite", "--no-loudness", path ("in.wav"), path ("out.wav") };
        if (c.isFloat)
            args.insert (0, "--float");
        const auto result = runTool (withPlugin (args), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto h = headerOf (file ("out.wav"));
        EXPECT_EQ (h.formatSize, c.expected.formatSize);
        EXPECT_EQ (h.extensionSize, c.expected.extensionSize);
        EXPECT_EQ (h.factFrames, c.expected.factFrames);
        EXPECT_EQ (readAudio (file ("out.wav")).buffer.getNumSamples(), frames);
    }
}

TEST_F (RenderInput, clippedSamplesAreCountedWarnedAndReported)
{
    // Five samples past full scale, the loudest at +3.5 dBFS, through a bypassed render.
    juce::AudioBuffer<float> hot (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            hot.setSample (ch, i, (float) tone (ch, i) * 0.5f);
    // The tone is halved to a peak of 0.45, so these four samples and the one on the right channel
    // are the only ones past full scale. The loudest, 1.5, gives 20 log10 (1.5) = 3.52 dB.
    for (const int i : { 10, 20, 30, 40 })
        hot.setSample (0, i, 1.25f);
    hot.setSample (1, 50, -1.5f);
    writeWav (file ("hot.wav"), hot, rate, 32);

    struct Case { const char* what; const char* output; bool isFloat; bool warned; int clipped; };
    const Case cases[] { { "24-bit WAV", "out.wav", false, true, 5 },
                         { "24-bit FLAC", "out.flac", false, true, 5 },
                         { "float WAV", "float.wav", true, false, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args { "--set", "bypass=on", "--no-loudness", "--report", path ("report.json"), "--overwrite",
                                 path ("hot.wav"), path (c.output) };
        if (c.isFloat)
            args.insert (0, "--float");
        const auto result = runTool (withPlugin (args), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        juce::StringArray warnings;
        // Picks out the full-scale lines, so that other messages do not change the count.
        for (const auto& line : result.errLines())
            if (line.contains ("past full scale"))
                warnings.add (line);
        ASSERT_EQ (warnings.size(), c.warned ? 1 : 0) << result.err;
        if (c.warned)
        {
            EXPECT_TRUE (warnings[0].contains ("5 output samples") && warnings[0].contains ("peak 3.5 dBFS")) << warnings[0];
        }

        const auto report = juce::JSON::parse (file ("report.json"));
        const auto output = report["files"][0]["output"];
        EXPECT_EQ ((int) output["clippedSamples"], c.clipped);
        // Samples past full scale are counted for every format, but float can hold them, so
        // `clippedSamples` is 0 there while this stays 5.
        EXPECT_EQ ((int) output["pastFullScaleSamples"], 5);
        EXPECT_NEAR ((double) output["samplePeakDbfs"], 3.52, 0.01);
    }

    // The batch table says it on the file's row.
    ASSERT_TRUE (file ("batch").createDirectory());
    // `--out-dir` takes the place of an output path. Without `--float` the same five samples clip.
    const auto batch = runTool (withPlugin ({ "--set", "bypass=on", "--no-loudness", "--out-dir", path ("batch"), path ("hot.wav") }), folder);
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_TRUE (batch.out.contains ("ok, 5 samples clipped")) << batch.out;
}

TEST_F (RenderInput, namesReachTheTerminalWithTheirControlCharactersWrittenOut)
{
    const auto tone16 = encode ({ "WAV", Layout::wav, 16, 2, 2 });
    // A hex escape runs on while hex digits follow. The `[` and the backslashes end these, so a
    // letter from a to f or a digit put right after one would change the character.
    const juce::String odd ("take\x1b[31m1\x07\x7f");
    // The backslashes are doubled, so this is the visible text the tool must print in place of the
    // control characters.
    const juce::String shown ("take\\x1b[31m1\\x07\\x7f");
    ASSERT_TRUE (file (odd + ".wav").replaceWithData (tone16.getData(), tone16.getSize()));

    // The same file with a data size of 0, so a warning names it too.
    juce::MemoryBlock damaged (tone16);
    std::memset (static_cast<char*> (damaged.getData()) + 40, 0, 4);
    ASSERT_TRUE (file (odd + "-d.wav").replaceWithData (damaged.getData(), damaged.getSize()));

    // One row for each way a name gets printed: a normal run, a warning on a run that succeeds,
    // and an error for an input that does not exist.
    struct Case { const char* what; juce::StringArray args; bool ok; };
    const Case cases[] {
        { "summary", withPlugin ({ "--no-loudness", path (odd + ".wav"), path (odd + "-out.wav") }), true },
        { "warning", withPlugin ({ "--no-loudness", path (odd + "-d.wav"), path (odd + "-d-out.wav") }), true },
        { "error", withPlugin ({ path (odd + "-missing.wav"), path ("out.wav") }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = runTool (c.args, folder);
        EXPECT_EQ (result.exitCode == 0, c.ok) << result.err;
        EXPECT_TRUE (hasNoRawControls (result.out)) << result.out;
        EXPECT_TRUE (hasNoRawControls (result.err)) << result.err;
        // The streams are joined because a name may appear in either, depending on the row. This
        // also stops a tool that simply drops the name from passing.
        EXPECT_TRUE ((result.out + result.err).contains (shown)) << result.out << result.err;
    }
}

TEST_F (RenderInput, aDeeplyNestedStateIsRefusedAsDamaged)
{
    // 100,000 levels around the wrapper, or 50,000 inside the plug-in's own
    // block: the parser's recursion crashed the tool on both.
    const auto nested = [] (const std::string& root, int depth, const std::string& inside)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + inside;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text + "</" + root + ">";
    };
    // Wraps the text as a state block: a four-byte mark, the length as a little-endian int, the
    // text and a closing zero byte that the length does not count.
    const auto block = [] (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const auto inner = block (nested ("PARAMETERS", 50000, ""));
    struct Case { const char* what; juce::MemoryBlock state; };
    const Case cases[] {
        { "around the wrapper", block (nested ("VST3PluginState", 100000, "")) },
        { "inside the plug-in's block",
          block (nested ("VST3PluginState", 0, "<IComponent>" + inner.toBase64Encoding().toStdString() + "</IComponent>")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file ("deep.state").replaceWithData (c.state.getData(), c.state.getSize()));
        const auto tone16 = encode ({ "WAV", Layout::wav, 16, 2, 2 });
        ASSERT_TRUE (file ("in.wav").replaceWithData (tone16.getData(), tone16.getSize()));
        const auto result = runTool (withPlugin ({ "--load-state", path ("deep.state"), path ("in.wav"), path ("out.wav") }), folder);
        EXPECT_NE (result.exitCode, 0) << result.err;
        // One line with the reason shows the tool ended by its own refusal; a crash would also
        // give a nonzero exit code.
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("is damaged") && result.err.contains ("nested too deep")) << result.err;
        EXPECT_FALSE (file ("out.wav").exists());
    }
}
