/*
 * Runs the command-line renderer with a second audio file as the detector's key and checks what
 * comes back: exit status, messages, rendered audio, JSON report and plot pixels. The tests write
 * synthesised signals into a scratch folder, render them, and compare the result with a plain
 * render of the same input, with a gain worked out by hand or with an expected phrase. The
 * fixture's render() adds float output and reads the file back; tests about refusals, batches,
 * reports and plots call runTool directly. Files must be in place before the run that uses them,
 * and the refusal tests list the folder between setup and the first run.
 */
#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include "RenderPlot.h"
#include "editor/TavikView.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

// --key: another file drives the detector through the plug-in's key input.

using namespace RenderTestSupport;

namespace
{
    // Used both to generate signals and to turn seconds into sample indices, so the helpers below
    // fit only files rendered at 48 kHz.
    constexpr double rate = 48000.0;

    /** A sine at levelDbfs peak on every channel, for `seconds`. */
    juce::AudioBuffer<float> sine (int numChannels, double seconds, double levelDbfs, double hz = 1000.0)
    {
        juce::AudioBuffer<float> buffer (numChannels, static_cast<int> (seconds * rate));
        // This is the peak; the RMS of the sine lies about 3 dB lower. -6 dBFS gives about 0.501,
        // and -INFINITY gives exactly 0, which is how a silent file is made.
        const auto amplitude = std::pow (10.0, levelDbfs / 20.0);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));

        return buffer;
    }

    /** The first `length` samples of the buffer. */
    juce::AudioBuffer<float> head (const juce::AudioBuffer<float>& audio, int length)
    {
        // length must not exceed that of the source, since copyFrom does not clamp the range it is
        // given.
        juce::AudioBuffer<float> part (audio.getNumChannels(), length);

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            part.copyFrom (ch, 0, audio, ch, 0, length);

        return part;
    }

    /** Output over input level on one channel between the two times, in dB. */
    double gainDb (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel, double from, double to)
    {
        // Both buffers must cover the window: 1.0 to 2.0 s starts at sample 48000 and takes 48000
        // samples. Measuring the same stretch of both cancels the signal's own level, so a
        // negative result is gain reduction. The input must not be silent there, as its RMS is the
        // divisor.
        const auto start = static_cast<int> (from * rate), n = static_cast<int> ((to - from) * rate);
        return 20.0 * std::log10 (out.getRMSLevel (channel, start, n) / in.getRMSLevel (channel, start, n));
    }

    /** A stereo FLAC file of programme with a frame in its middle zeroed out. */
    void writeDamagedFlac (const juce::File& target, double seconds)
    {
        juce::FlacAudioFormat flac;
        juce::MemoryBlock bytes;
        {
            // The writer takes over the stream once it is created. The inner scope has to end
            // before bytes is used: destroying the writer finishes the FLAC data, and destroying
            // the stream trims the block to the size really written.
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, rate, 2, 24, {}, 5));
            // The ASSERT macros return from the function they stand in and need it to be void. A
            // failure here therefore leaves only this helper, and the calling test goes on.
            ASSERT_NE (writer, nullptr);
            const auto audio = TestAudio::programme (2, static_cast<int> (seconds * rate), rate, 3);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        }
        // Half way through the file is well past the header, so it still opens as FLAC and the
        // damage shows up only when the audio is decoded. The exact second depends on how the
        // programme compresses, which is why the tests match no more than "is damaged at 0:0".
        std::fill_n (static_cast<char*> (bytes.getData()) + bytes.getSize() / 2, 50, 0);
        ASSERT_TRUE (target.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    class RenderKey : public ScratchFolder
    {
    protected:
        /** Renders with the arguments; the output (float) read back, or nothing if the render failed. */
        juce::AudioBuffer<float> render (juce::StringArray args, const juce::String& output, ToolResult* result = nullptr)
        {
            // The output path is added last, so callers end their arguments with the input: {
            // "--key", k, in } runs as --float --key k in out. Float output keeps the comparisons
            // from being limited by rounding to integer samples.
            args.insert (0, "--float");
            args.add (path (output));
            const auto run = runTool (withPlugin (args), folder);

            // Handed over before the status is checked, so a caller can look at the messages of a
            // failed run too.
            if (result != nullptr)
                *result = run;

            // EXPECT and not ASSERT, because this function returns a value.
            EXPECT_EQ (run.exitCode, 0) << run.err;
            return readAudio (file (output)).buffer;
        }
    };
}

// Both runs give the detector the same samples, so the match can be asked for to the last bit. A
// key that arrived one sample late or at another level would show as a difference.
TEST_F (RenderKey, aKeyIdenticalToTheInputRendersWhatTheInputItselfRenders)
{
    struct Case
    {
        const char* name;
        int channels;
        juce::StringArray settings;
    };

    // RMS, the high-pass and a link of 40 are settings under which a key could be treated
    // differently from the input without the defaults showing it. The mono case covers a key and
    // an input of one channel each.
    const Case cases[] {
        { "stereo, defaults", 2, {} },
        { "stereo, RMS, high-pass, partial link, odd blocks", 2,
          { "--set", "rms=on", "--set", "scHp=150", "--set", "link=40", "--set", "threshold=-30", "--block", "300" } },
        { "mono key on a mono input", 1, { "--set", "threshold=-30", "--set", "autoRelease=on" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = TestAudio::programme (c.channels, 3 * (int) rate, rate, 5);
        // The index of the case, which works only because the loop binds c by reference. It keeps
        // the files apart: 0.wav, 0-keyed.wav and 0-plain.wav, then 1.wav and so on.
        const auto name = juce::String (&c - cases);
        writeWav (file (name + ".wav"), input, rate, 32);

        auto keyed = c.settings;
        keyed.addArray ({ "--key", path (name + ".wav"), path (name + ".wav") });
        auto plain = c.settings;
        plain.add (path (name + ".wav"));

        const auto withKey = render (keyed, name + "-keyed.wav");
        const auto without = render (plain, name + "-plain.wav");
        // A failed render may come back empty; stopping here keeps two empty buffers from passing
        // as a match.
        ASSERT_EQ (withKey.getNumSamples(), input.getNumSamples());
        ASSERT_EQ (without.getNumChannels(), c.channels);
        EXPECT_EQ (maxDifference (withKey, without), 0.0f);
        // The compressor is at work, so matching says something.
        EXPECT_GT (maxDifference (without, input), 0.05f);
    }

    // A key routed with the switch off is not listened to: the render is the one without a key.
    const auto input = TestAudio::programme (2, 3 * (int) rate, rate, 5);
    writeWav (file ("in.wav"), input, rate, 32);
    // Loud, and unlike the input in pitch and channel count, so a render that listened to it would
    // differ. The last check of this test proves that with the same file; without it the equality
    // would say nothing.
    writeWav (file ("other.wav"), sine (1, 3.0, -3.0, 300.0), rate, 24);
    ToolResult off;
    const auto unheard = render ({ "--key", path ("other.wav"), "--set", "keyInput=off", path ("in.wav") }, "off.wav", &off);
    const auto plain = render ({ path ("in.wav") }, "plain-off.wav");
    EXPECT_EQ (maxDifference (unheard, plain), 0.0f);
    // An unheard key is no error: render() has already checked for status 0, and this one line is
    // all the user is told.
    ASSERT_EQ (off.errLines().size(), 1) << off.err;
    EXPECT_TRUE (off.err.contains ("warning: keyInput is off")) << off.err;

    // And the same key heard does change the render.
    const auto heard = render ({ "--key", path ("other.wav"), path ("in.wav") }, "heard.wav");
    EXPECT_GT (maxDifference (heard, plain), 0.05f);
}

TEST_F (RenderKey, aSilentKeyReducesNothingAndALoudKeyTurnsAQuietInputDown)
{
    // A loud input the compressor turns down by itself, keyed by silence: untouched.
    const auto loud = sine (2, 2.0, -6.0);
    writeWav (file ("loud.wav"), loud, rate, 32);
    writeWav (file ("silence.wav"), sine (2, 2.0, -INFINITY), rate, 24);
    ToolResult silentRun;
    const auto silentKeyed = render ({ "--key", path ("silence.wav"), path ("loud.wav") }, "silent-keyed.wav", &silentRun);
    // 1.0e-6 is -120 dB against full scale, so the gain has to stay at unity throughout, the start
    // included.
    EXPECT_LT (maxDifference (silentKeyed, loud), 1.0e-6f);
    EXPECT_TRUE (silentRun.out.contains ("largest gain reduction (measured) 0.0 dB")) << silentRun.out;
    // The control for the silent key: -6 dBFS is 12 dB over the threshold, of which 4:1 leaves 3,
    // so about 9 dB should go and -6 leaves a margin. The first second is skipped to let the gain
    // settle.
    EXPECT_LT (gainDb (render ({ path ("loud.wav") }, "loud-plain.wav"), loud, 0, 1.0, 2.0), -6.0);

    // A quiet input (-40 dBFS, far under the -18 dB threshold) under a mono key at -6 dBFS:
    // 12 dB over at 4:1 is 9 dB of reduction, on both channels alike.
    const auto quiet = sine (2, 2.0, -40.0, 440.0);
    writeWav (file ("quiet.wav"), quiet, rate, 32);
    writeWav (file ("loud-key.wav"), sine (1, 2.0, -6.0, 100.0), rate, 24);
    ToolResult keyedRun;
    const auto keyed = render ({ "--key", path ("loud-key.wav"), path ("quiet.wav") }, "quiet-keyed.wav", &keyedRun);
    EXPECT_NEAR (gainDb (keyed, quiet, 0, 1.0, 2.0), -9.0, 1.0);
    // If the mono key reached only the left channel, the two gains could part by as much as 9 dB,
    // so they are held together far more tightly than the gain itself.
    EXPECT_NEAR (gainDb (keyed, quiet, 1, 1.0, 2.0), gainDb (keyed, quiet, 0, 1.0, 2.0), 0.01);
    EXPECT_TRUE (keyedRun.err.isEmpty()) << keyedRun.err;

    // Without the key the same input passes untouched.
    EXPECT_LT (maxDifference (render ({ path ("quiet.wav") }, "quiet-plain.wav"), quiet), 1.0e-6f);
}

// Every case must fail with one error line, print nothing to standard output and leave the folder
// as it was.
TEST_F (RenderKey, refusesABadKeyWithOneLineAndWritesNothing)
{
    writeWav (file ("in.wav"), sine (2, 0.5, -12.0), rate, 24);
    // Still 24000 samples computed for 48 kHz, only labelled 44100 Hz: the rate stated in the file
    // is what gets it refused.
    writeWav (file ("k44.wav"), sine (1, 0.5, -12.0), 44100.0, 24);
    writeWav (file ("three.wav"), TestAudio::programme (3, 4800, rate, 2), rate, 24);
    // Named .wav so that the refusal has to come from the content and not from the extension.
    file ("text.wav").replaceWithText ("this is not audio\n");
    ASSERT_TRUE (file ("sub").createDirectory());
    // The link points at itself, so following it never reaches a file.
    ASSERT_TRUE (file ("loop.wav").createSymbolicLink (file ("loop.wav"), true));
    ASSERT_TRUE (file ("out").createDirectory());
    // A batch names its outputs after its inputs, so in.wav rendered into out lands on this file.
    // That makes it both key and output in the --overwrite case.
    writeWav (file ("out/in.wav"), sine (2, 0.5, -12.0), rate, 24);

    writeDamagedFlac (file ("damaged.flac"), 2.0);

    const auto in = path ("in.wav"), out = path ("o.wav");

    struct Case
    {
        juce::StringArray args;
        // A fragment the error line must contain, not the whole message.
        const char* says;
    };

    // The order of the tool's checks is fixed here too. k44.wav has the wrong rate, yet where it
    // is also named as output, demo clip or report, the one line expected is about overwriting, so
    // clashes of paths must be found before the rates are compared.
    std::vector<Case> cases {
        { { "--key", path ("k44.wav"), in, out }, "is at 44100 Hz, the input at 48000 Hz: a key must have the input's sample rate" },
        { { "--key", path ("k44.wav"), "--demo", out }, "is at 44100 Hz, the input at 48000 Hz" },
        { { "--key", path ("three.wav"), in, out }, "has 3 channels; a key must be mono or stereo" },
        { { "--key", path ("missing.wav"), in, out }, "key not found" },
        { { "--key", path ("sub"), in, out }, "is a folder" },
        { { "--key", path ("loop.wav"), in, out }, "key is a loop of symbolic links" },
        { { "--key", path ("text.wav"), in, out }, "the key '" },
        { { "--key", path ("damaged.flac"), in, out }, "is damaged at 0:0" },
        { { "--key", path ("k44.wav"), in, path ("k44.wav") }, "the output would overwrite the key" },
        { { "--key", path ("k44.wav"), "--demo", path ("k44.wav"), out }, "the demo clip would overwrite the key" },
        { { "--key", path ("k44.wav"), "--report", path ("k44.wav"), in, out }, "the report would overwrite the key" },
        { { "--key", path ("missing.wav"), "--out-dir", path ("out"), in }, "key not found" },
        { { "--key", path ("out/in.wav"), "--overwrite", "--out-dir", path ("out"), in }, "the output would overwrite the key" },
    };

   #if ! JUCE_WINDOWS
    // Permissions do not stop root.
    if (geteuid() != 0)
    {
        writeWav (file ("locked.wav"), sine (2, 0.5, -12.0), rate, 24);
        // Mode 0 takes the read permission from the owner as well, so the file exists but cannot
        // be opened.
        ASSERT_EQ (chmod (path ("locked.wav").toRawUTF8(), 0), 0);
        cases.push_back ({ { "--key", path ("locked.wav"), in, out }, "cannot read" });
    }
   #endif

    // Taken after the last setup file, the locked one included; any earlier and the setup itself
    // would count as a change.
    const auto before = contents();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = runTool (withPlugin (c.args), folder);
        EXPECT_NE (result.exitCode, 0);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.startsWith ("tavik-render: error: ")) << result.err;
        EXPECT_TRUE (result.err.contains (c.says)) << result.err;
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
        EXPECT_EQ (contents(), before);
        // The one entry is the in.wav from the setup: no output and no temporary file may be left
        // beside it.
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST_F (RenderKey, aShortKeyIsSilenceAfterItsEndWithOneWarning)
{
    // A steady loud tone the compressor holds down by itself; the key is its first second.
    const auto input = sine (2, 3.0, -6.0);
    writeWav (file ("in.wav"), input, rate, 32);
    writeWav (file ("short.wav"), head (input, (int) rate), rate, 32);

    ToolResult shortRun;
    const auto keyed = render ({ "--key", path ("short.wav"), path ("in.wav") }, "keyed.wav", &shortRun);
    const auto plain = render ({ path ("in.wav") }, "plain.wav");

    ASSERT_EQ (shortRun.errLines().size(), 1) << shortRun.err;
    const auto warning = shortRun.errLines()[0];
    EXPECT_TRUE (warning.startsWith ("tavik-render: warning: the key ")) << warning;
    EXPECT_TRUE (warning.contains ("lasts 0:01.000 (48000 samples), the input 0:03.000 (144000)")) << warning;
    EXPECT_TRUE (shortRun.out.contains ("1.00 s, then silence")) << shortRun.out;

    // While it lasts, it is the input itself; after, silence lets the gain come back to unity.
    ASSERT_EQ (keyed.getNumSamples(), input.getNumSamples());
    // Equality up to sample 47999 also shows that the end of the key is not felt early.
    EXPECT_EQ (maxDifference (head (keyed, (int) rate), head (plain, (int) rate)), 0.0f);
    // The window opens 1.5 s after the key has ended, which gives the release time to run out. The
    // plain render over the same window shows that the input alone would still be held down.
    EXPECT_NEAR (gainDb (keyed, input, 0, 2.5, 3.0), 0.0, 0.1);
    EXPECT_LT (gainDb (plain, input, 0, 2.5, 3.0), -6.0);

    // A longer key is used as far as the input goes, without a word.
    writeWav (file ("long.wav"), sine (2, 5.0, -6.0), rate, 32);
    ToolResult longRun;
    const auto longKeyed = render ({ "--key", path ("long.wav"), path ("in.wav") }, "long-keyed.wav", &longRun);
    EXPECT_TRUE (longRun.err.isEmpty()) << longRun.err;
    EXPECT_EQ (maxDifference (longKeyed, plain), 0.0f);

    // A damaged key renders on request as a damaged input does, warned.
    writeDamagedFlac (file ("damaged.flac"), 4.0);
    ToolResult salvaged;
    render ({ "--allow-damaged", "--key", path ("damaged.flac"), path ("in.wav") }, "salvaged.wav", &salvaged);
    ASSERT_EQ (salvaged.errLines().size(), 1) << salvaged.err;
    EXPECT_TRUE (salvaged.err.contains ("warning: the key '") && salvaged.err.contains ("is damaged at 0:0")) << salvaged.err;
}

TEST_F (RenderKey, theSummaryReportAndPlotNameTheKeyAndShowItsLevel)
{
    // A quiet input; the key is silent for 3 s, then loud for 3 s.
    const auto input = sine (2, 6.0, -40.0, 440.0);
    writeWav (file ("in.wav"), input, rate, 24);
    juce::AudioBuffer<float> key (1, 6 * (int) rate);
    // A new AudioBuffer does not zero its samples, so the silent half has to be cleared before the
    // loud half is copied in.
    key.clear();
    key.copyFrom (0, 3 * (int) rate, sine (1, 3.0, -6.0, 100.0), 0, 0, 3 * (int) rate);
    writeWav (file ("key.wav"), key, rate, 24);

    constexpr int width = 900, height = 420;
    const auto keyed = runTool (withPlugin ({ "--key", path ("key.wav"), "--report", path ("r.json"), "--plot", path ("p.png"),
                                              "--plot-width", juce::String (width), "--plot-height", juce::String (height),
                                              path ("in.wav"), path ("out.wav") }), folder);
    ASSERT_EQ (keyed.exitCode, 0) << keyed.err;

    // The wrapped literals give the list a single element type, since the first entry is already a
    // juce::String. The two peaks, 34 dB apart, show that the levels of key and input are not
    // mixed up.
    for (const auto& line : { "  key       " + path ("key.wav") + " (mono, 6.00 s; drives the detector)",
                              juce::String ("  key       peak -6.0 dBFS"), juce::String ("  input     peak -40.0 dBFS") })
        EXPECT_TRUE (keyed.out.contains (line)) << line << "\n" << keyed.out;

    const auto entry = juce::JSON::parse (file ("r.json"))["files"][0];
    EXPECT_EQ (entry["key"]["path"].toString(), path ("key.wav"));
    EXPECT_EQ (static_cast<int> (entry["key"]["channels"]), 1);
    EXPECT_EQ (static_cast<juce::int64> (entry["key"]["lengthSamples"]), 6 * (juce::int64) rate);
    EXPECT_TRUE (static_cast<bool> (entry["key"]["drivesDetector"]));
    EXPECT_NEAR (static_cast<double> (entry["key"]["samplePeakDbfs"]), -6.0, 0.05);
    // No --set keyInput was given, so the 1 shows that a routed key is heard unless the switch is
    // turned off.
    EXPECT_NEAR (static_cast<double> (entry["settings"]["keyInput"]), 1.0, 1.0e-6);
    EXPECT_GT (static_cast<double> (entry["gainReduction"]["largestDb"]), 6.0);

    // The level band shows the key: level and bars only where it is loud, though the input never changes.
    const auto image = juce::ImageFileFormat::loadFrom (file ("p.png"));
    ASSERT_EQ (image.getWidth(), width);
    // Works out pixel positions as the plot does, which holds only while width, height, length
    // (288000 samples) and rate are those of the render.
    const RenderPlot geometry (width, height, static_cast<juce::int64> (6.0 * rate), rate);
    const auto area = geometry.plotArea();
    // The level scale is linear from 0 dB here down to minLevelDb at the bottom of the area, so
    // -15 dB lies 15 / -minLevelDb of the way down. The sines have an RMS of about -9 dBFS (key)
    // and -43 dBFS (input), one on each side of that row.
    const auto levelTop = geometry.levelBandTop();
    // -15 dBFS on the level scale (between the grid lines): under the key's RMS, far over the input's.
    const auto levelRow = static_cast<int> (levelTop + 15.0f / -TavikView::minLevelDb * (static_cast<float> (area.getBottom()) - levelTop));
    // The background has to match exactly, as anything drawn over it changes the pixel; a bar is
    // recognised by a range of strong red with little green.
    const auto isBackground = [] (juce::Colour c) { return c.getPixelARGB().getNativeARGB() == Palette::background.getPixelARGB().getNativeARGB(); };
    const auto isBar = [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 120; };

    // The middles of the silent and the loud half, both 1.5 s away from the change at 3 s.
    for (const auto& [seconds, keyLoud] : { std::pair { 1.5, false }, std::pair { 4.5, true } })
    {
        SCOPED_TRACE (seconds);
        const auto x = geometry.xForSeconds (seconds);
        EXPECT_EQ (isBar (image.getPixelAt (x, area.getY() + 3)), keyLoud);
        EXPECT_EQ (isBackground (image.getPixelAt (x, levelRow)), ! keyLoud) << image.getPixelAt (x, levelRow).toString();
    }

    // With the switch off the key is named as unheard, and the plot shows the input's level again.
    const auto off = runTool (withPlugin ({ "--key", path ("key.wav"), "--set", "keyInput=off", "--report", path ("off.json"),
                                            "--plot", path ("off.png"), "--plot-width", juce::String (width),
                                            "--plot-height", juce::String (height), path ("in.wav"), path ("off.wav") }), folder);
    ASSERT_EQ (off.exitCode, 0) << off.err;
    EXPECT_TRUE (off.out.contains ("keyInput off: routed, the input drives the detector")) << off.out;
    EXPECT_FALSE (static_cast<bool> (juce::JSON::parse (file ("off.json"))["files"][0]["key"]["drivesDetector"]));
    const auto offImage = juce::ImageFileFormat::loadFrom (file ("off.png"));
    // 4.5 s is where the key was loud, so background here means the band follows the quiet input.
    EXPECT_TRUE (isBackground (offImage.getPixelAt (geometry.xForSeconds (4.5), levelRow)));

    // Without a key the report says so, and the summary has no key line.
    const auto plain = runTool (withPlugin ({ "--report", path ("plain.json"), path ("in.wav"), path ("plain.wav") }), folder);
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    // A property that is missing also reads as void, so both checks are needed to show that the
    // key is present and null.
    EXPECT_TRUE (juce::JSON::parse (file ("plain.json"))["files"][0].hasProperty ("key"));
    EXPECT_TRUE (juce::JSON::parse (file ("plain.json"))["files"][0]["key"].isVoid());
    // The spaces tie the match to the summary's label column, so the letters inside a word such as
    // keyInput do not count.
    EXPECT_FALSE (plain.out.contains ("  key ")) << plain.out;

    // The switch on with nothing to listen to is said, not silently taken.
    const auto nothing = runTool (withPlugin ({ "--set", "keyInput=on", path ("in.wav"), path ("nothing.wav") }), folder);
    ASSERT_EQ (nothing.exitCode, 0) << nothing.err;
    ASSERT_EQ (nothing.errLines().size(), 1) << nothing.err;
    EXPECT_TRUE (nothing.err.contains ("keyInput is on but no --key is given")) << nothing.err;
}

TEST_F (RenderKey, aBatchKeysEveryFileWithTheOneKey)
{
    // The lengths are 1 s, 3 s and a key of 2 s, so the key outlasts one file and falls short of
    // the other. b.wav is also mono under a stereo key.
    writeWav (file ("a.wav"), TestAudio::programme (2, (int) rate, rate, 8), rate, 24);
    writeWav (file ("b.wav"), TestAudio::programme (1, 3 * (int) rate, rate, 9), rate, 24);
    writeWav (file ("key.wav"), TestAudio::programme (2, 2 * (int) rate, rate, 12), rate, 24);
    ASSERT_TRUE (file ("out").createDirectory());

    // Two jobs for two files let both use the key at once. If one job disturbed the key of the
    // other, the comparison with the single renders would show it.
    const auto batch = runTool (withPlugin ({ "--key", path ("key.wav"), "--set", "threshold=-30", "--jobs", "2",
                                              "--out-dir", path ("out"), "--report", path ("batch.json"),
                                              path ("a.wav"), path ("b.wav") }), folder);
    ASSERT_EQ (batch.exitCode, 0) << batch.err;

    // Each file rendered as a render of its own with the same key renders it.
    for (const auto* name : { "a.wav", "b.wav" })
    {
        SCOPED_TRACE (name);
        const auto single = runTool (withPlugin ({ "--key", path ("key.wav"), "--set", "threshold=-30", path (name),
                                                   path (juce::String ("single-") + name) }), folder);
        ASSERT_EQ (single.exitCode, 0) << single.err;
        const auto fromBatch = readAudio (file ("out").getChildFile (name)).buffer;
        const auto alone = readAudio (file (juce::String ("single-") + name)).buffer;
        // Keeps two empty buffers from comparing as equal.
        ASSERT_GT (fromBatch.getNumSamples(), 0);
        EXPECT_EQ (maxDifference (fromBatch, alone), 0.0f);
    }

    // The file longer than the key is warned about, under its own line.
    const auto lines = batch.errLines();
    auto warnedUnderB = false;

    // Starts at 1 because each warning is looked up together with the line before it. With two
    // jobs the files may finish in either order, so only the neighbouring lines are fixed, not
    // their place in the output.
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].trim().startsWith ("warning: the key ") && lines[i - 1].contains ("done   b.wav"))
            warnedUnderB = true;

    EXPECT_TRUE (warnedUnderB) << batch.err;
    // First and last match at the same index means there is no second warning: a.wav, shorter than
    // the key, gets none.
    EXPECT_EQ (batch.err.indexOf ("warning:"), batch.err.lastIndexOf ("warning:")) << batch.err;

    const auto report = juce::JSON::parse (file ("batch.json"));
    ASSERT_EQ (report["files"].size(), 2);

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (report["files"][i]["key"]["path"].toString(), path ("key.wav"));
}

TEST_F (RenderKey, aKeyThatCannotBeReadIsNamedAsTheKeyAndOneCauseExitsWithOneCode)
{
    writeWav (file ("in.wav"), sine (2, 0.5, -12.0), rate, 24);
    ASSERT_TRUE (file ("sub").createDirectory());
    ASSERT_TRUE (file ("out").createDirectory());
   #if ! JUCE_WINDOWS
    // A pipe nobody writes to. Mode 0600 lets the owner read it, so its type is the reason for the
    // refusal; a plain open for reading would wait for a writer and hang the run.
    ASSERT_EQ (mkfifo (path ("fifo.wav").toRawUTF8(), 0600), 0);
   #endif
    const auto in = path ("in.wav"), batch = path ("out");

    struct Case
    {
        juce::StringArray args;
        // A juce::String here, as the expected texts are put together from paths at run time.
        juce::String says;
    };

    // Each cause twice, as one render and as a batch: the same words, the same status (1).
    std::vector<Case> cases {
        // The output named like the missing key: the key is what is missing.
        { { "--key", path ("voice.wav"), in, path ("voice.wav") }, "key not found: '" + path ("voice.wav") + "'" },
        { { "--key", path ("voice.wav"), "--out-dir", batch, in }, "key not found: '" + path ("voice.wav") + "'" },
        { { "--key", path ("sub"), in, path ("o.wav") }, "key '" + path ("sub") + "' is a folder" },
        { { "--key", path ("sub"), "--out-dir", batch, in }, "key '" + path ("sub") + "' is a folder" },
       #if ! JUCE_WINDOWS
        { { "--key", path ("fifo.wav"), in, path ("o.wav") }, "key '" + path ("fifo.wav") + "' is not a regular file" },
        { { "--key", path ("fifo.wav"), "--out-dir", batch, in }, "key '" + path ("fifo.wav") + "' is not a regular file" },
       #endif
        { { path ("gone.wav"), path ("o.wav") }, "input not found" },
        { { in, path ("none/o.wav") }, "output folder does not exist" },
        { { "--out-dir", path ("none"), in }, "output folder does not exist" },
    };

   #if ! JUCE_WINDOWS
    // Permissions do not stop root.
    if (geteuid() != 0)
    {
        writeWav (file ("locked.wav"), sine (2, 0.5, -12.0), rate, 24);
        ASSERT_EQ (chmod (path ("locked.wav").toRawUTF8(), 0), 0);
        // The text ends in the system's own reason for the failed open, which both the single
        // render and the batch must pass on.
        cases.push_back ({ { "--key", path ("locked.wav"), in, path ("o.wav") }, "cannot read key '" + path ("locked.wav") + "': Permission denied" });
        cases.push_back ({ { "--key", path ("locked.wav"), "--out-dir", batch, in }, "cannot read key '" + path ("locked.wav") + "': Permission denied" });
    }
   #endif

    // One listing serves all the cases, since none of them may change the folder.
    const auto before = contents();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = runTool (withPlugin (c.args), folder);
        // Exactly 1 and not just non-zero, so that a single render and a batch cannot answer the
        // same cause with different codes.
        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains (c.says)) << result.err;
        EXPECT_EQ (contents(), before);
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (RenderKey, nonFiniteKeySamplesAreCountedAndReportedAsTheKeys)
{
    writeWav (file ("in.wav"), sine (2, 1.0, -12.0), rate, 24);
    auto key = sine (1, 1.5, -12.0, 200.0);
    // Five NaN and three infinities within the input's length; more after it, unused.
    for (const auto at : { 100, 2000, 9000, 20000, 47000 })
        key.setSample (0, at, std::numeric_limits<float>::quiet_NaN());
    // 47999 is the last sample the 48000-sample input reaches and 48000, set below, the first
    // beyond it: a count that ends one sample early gives 7, one sample late gives 9. Both signs
    // of infinity are covered, as sample 300 gets the negative one.
    for (const auto at : { 300, 30000, 47999 })
        key.setSample (0, at, at == 300 ? -INFINITY : INFINITY);
    for (const auto at : { 48000, 60000 })
        key.setSample (0, at, std::numeric_limits<float>::quiet_NaN());
    // 32-bit float, since integer samples cannot hold NaN or infinity.
    writeWav (file ("key.wav"), key, rate, 32);

    ToolResult result;
    render ({ "--key", path ("key.wav"), "--report", path ("r.json"), path ("in.wav") }, "out.wav", &result);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // Said as an input's are, but of the key.
    EXPECT_TRUE (result.err.contains ("warning: the key '" + path ("key.wav") + "' holds 8 samples that are not finite")) << result.err;
    EXPECT_TRUE (result.out.contains (" 8 key and ")) << result.out;
    const auto entry = juce::JSON::parse (file ("r.json"))["files"][0];
    EXPECT_EQ (static_cast<int> (entry["key"]["nonFiniteSamples"]), 8);
    // The key's samples must not be charged to the input, which has none of its own.
    EXPECT_EQ (static_cast<int> (entry["input"]["nonFiniteSamples"]), 0);
    // A peak that took in the infinities would be infinite itself, so it has to come from the
    // finite samples alone.
    EXPECT_TRUE (std::isfinite (static_cast<double> (entry["key"]["samplePeakDbfs"])));
}
