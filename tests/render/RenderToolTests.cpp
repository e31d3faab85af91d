/*
 * Runs the built command-line renderer as a separate process and checks its exit code, its text on
 * stdout and stderr, and the files it leaves behind. The fixture gives a test its own scratch
 * folder; the test writes inputs there, passes arguments through the run helpers and reads the
 * resulting audio, state or JSON report back. Expected audio comes either from the processor
 * driven in this process or from another render whose settings should amount to the same. Refusals
 * are judged by a folder listing taken after the inputs are made and compared after the run, so
 * inputs must be complete before that snapshot.
 */
#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include "ParameterTable.h"
#include "processor/FactoryPresets.h"
#include "processor/OstralTavikProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <limits>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <sys/stat.h>
#endif

using namespace RenderTestSupport;

namespace
{
    // Pins the last argument of the shared generator to 1, so the signals here differ only in
    // channel count, length and sample rate.
    juce::AudioBuffer<float> programme (int numChannels, int length, double sampleRate)
    {
        return TestAudio::programme (numChannels, length, sampleRate, 1);
    }

    /** What the processor itself makes of the input, driven the way the tool drives the plug-in. */
    juce::AudioBuffer<float> processInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                               const std::vector<std::pair<const char*, float>>& settings)
    {
        OstralTavikProcessor processor;

        for (const auto& [id, value] : settings)
        {
            // The id must exist in the processor's parameter tree, because getParameter gives null
            // for an unknown one. The value is in real units, such as -30 for a threshold in dB,
            // while setValueNotifyingHost takes a position from 0 to 1, hence the conversion
            // through the parameter's own range.
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // The settings are in place before preparation, so the first block already runs with them.
        processor.prepareToPlay (sampleRate, blockSize);
        // processBlock works in place. Processing a copy keeps the caller's input intact, which it
        // still needs to show that the sound changed.
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            // Only the last block can be shorter than blockSize. The caller's 88200 samples in
            // blocks of 300 make exactly 294 full blocks; one sample more would add a block of
            // length 1.
            const auto n = std::min (blockSize, output.getNumSamples() - start);
            // This buffer only refers to the samples of output from start onwards and owns
            // nothing, so the processor writes straight into output.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor.processBlock (block, midi);
        }

        return output;
    }

    using RenderTool = ScratchFolder;
}

// Compares the whole path through the tool, from WAV reading and plug-in hosting to WAV writing,
// with the bare processor given the same samples, settings and block size. A block of 300 is two
// chunks of 128 and 44 samples more, so block ends fall inside a chunk.
TEST_F (RenderTool, matchesTheProcessorRunInProcess)
{
    constexpr double rate = 44100.0;
    constexpr int block = 300; // not a multiple of the 128-sample chunks
    const auto input = programme (2, 2 * (int) rate, rate);
    // At 32 bits the framework writes float samples, so the tool reads the same values that
    // processInProcess gets, with no rounding to an integer format in between.
    writeWav (file ("in.wav"), input, rate, 32);

    // One list feeds both sides: as text through --set and as numbers into processInProcess. A
    // setting changed here changes both, which keeps the comparison fair.
    const std::vector<std::pair<const char*, float>> settings {
        { "threshold", -30.0f }, { "ratio", 8.0f }, { "attack", 2.0f }, { "release", 120.0f }, { "rms", 1.0f },
        { "link", 50.0f },       { "makeup", 3.0f }, { "outputTrim", -2.0f }
    };
    juce::StringArray args { "--float", "--block", juce::String (block) };

    for (const auto& [id, value] : settings)
        args.addArray ({ "--set", juce::String (id) + "=" + juce::String (value) });

    args.addArray ({ path ("in.wav"), path ("out.wav") });
    const auto result = runTool (withPlugin (args), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.isEmpty()) << result.err;

    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_EQ (rendered.buffer.getNumChannels(), 2);
    ASSERT_EQ (rendered.buffer.getNumSamples(), input.getNumSamples());
    EXPECT_EQ (rendered.sampleRate, rate);
    EXPECT_TRUE (rendered.isFloat);

    // The input must be the one written to the file and the block size the one given to --block,
    // or the two renders would no longer be driven alike.
    const auto expected = processInProcess (input, rate, block, settings);
    EXPECT_LT (maxDifference (rendered.buffer, expected), 1.0e-6f);
    EXPECT_GT (maxDifference (rendered.buffer, input), 0.1f); // it did compress
    EXPECT_TRUE (result.out.contains ("Threshold -30.0 dB")) << result.out;
}

// One second of 16-bit mono at 22050 Hz must come out with the same channel count, length and
// rate. The sample format does not follow the input: without --float the output is 24-bit integer.
TEST_F (RenderTool, keepsMonoMonoAndTheSampleRate)
{
    constexpr double rate = 22050.0;
    const auto input = programme (1, (int) rate, rate);
    writeWav (file ("mono.wav"), input, rate, 16);

    const auto result = runTool (withPlugin ({ path ("mono.wav"), path ("mono-out.wav") }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto rendered = readAudio (file ("mono-out.wav"));
    EXPECT_EQ (rendered.buffer.getNumChannels(), 1);
    EXPECT_EQ (rendered.buffer.getNumSamples(), input.getNumSamples());
    EXPECT_EQ (rendered.sampleRate, rate);
    EXPECT_EQ (rendered.bits, 24);
    EXPECT_FALSE (rendered.isFloat);
    EXPECT_TRUE (result.out.contains ("mono")) << result.out;
}

// Each refusal must give a non-zero exit code, exactly one line on stderr, nothing on stdout and
// an unchanged folder. A new case needs only its arguments and a phrase that its message must
// contain.
TEST_F (RenderTool, refusesBadInputWithOneLineAndNoFiles)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    writeWav (file ("three.wav"), programme (3, 4800, 48000.0), 48000.0, 24);
    file ("text.wav").replaceWithText ("this is not audio\n");
    file ("junk.state").replaceWithText ("not a state either");
    file ("sub").createDirectory();
    // A bundle in shape whose module is not a library.
    const auto fake = file ("Fake.vst3").getChildFile ("Contents/x86_64-linux/Fake.so");
    // create also makes the missing parent folders, which gives the fake bundle its layout; the
    // text then fills the module file.
    fake.create();
    fake.replaceWithText ("not a shared object");

    // Taken once every fixture exists. The listing covers only the top level of the scratch
    // folder, and runTool deletes its two capture files before it returns, so they never show up
    // in the comparison.
    const auto before = contents();
    const auto in = path ("in.wav"), out = path ("out.wav");

    struct Case
    {
        juce::StringArray args;
        const char* errorWord;
    };

    // The cases that use withPlugin have a working bundle and fail on something else; the others
    // bring their own --plugin because the bundle is what is wrong. The last one adds --demo with
    // a file for the clip, so it also shows that the clip is not left behind when the plug-in
    // cannot be found.
    const Case cases[] = {
        { withPlugin ({ path ("missing.wav"), out }), "input not found" },
        { withPlugin ({ path ("sub"), out }), "is a folder" },
        { withPlugin ({ path ("text.wav"), out }), "not in a format" },
        { withPlugin ({ path ("three.wav"), out }), "3 channels" },
        { withPlugin ({ "--set", "loudness=3", in, out }), "unknown parameter" },
        { withPlugin ({ "--set", "threshold=6", in, out }), "out of range" },
        { withPlugin ({ "--set", "ratio=lots", in, out }), "not a number" },
        { withPlugin ({ in, path ("nowhere/out.wav") }), "does not exist" },
        { withPlugin ({ "--load-state", path ("junk.state"), in, out }), "not a state" },
        { withPlugin ({ "--load-state", path ("none.state"), in, out }), "cannot read state" },
        { { "--plugin", path ("Fake.vst3"), in, out }, "cannot load the plug-in" },
        { { "--plugin", path ("Gone.vst3"), in, out }, "plug-in not found" },
        { { "--plugin", path ("in.wav"), in, out }, "not a VST3 bundle" },
        { { "--plugin", path ("Gone.vst3"), "--demo", path ("demo-in.wav"), out }, "plug-in not found" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.errorWord);
        const auto result = runTool (c.args, folder);

        EXPECT_NE (result.exitCode, 0);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.startsWith ("tavik-render: error: ")) << result.err;
        EXPECT_TRUE (result.err.contains (c.errorWord)) << result.err;
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
        EXPECT_EQ (contents(), before); // neither the output nor a temporary file
    }
}

// Renders one input four ways: settings saved to a state, that state restored, the state with a
// --set after it, and the overridden settings spelled out. The second must equal the first and the
// third must equal the fourth.
TEST_F (RenderTool, restoresASavedStateAndSetWinsOverIt)
{
    writeWav (file ("in.wav"), programme (2, 48000, 48000.0), 48000.0, 32);
    const auto in = path ("in.wav"), state = path ("s.state");
    // Uses EXPECT rather than ASSERT because the lambda returns a value, and a fatal assertion can
    // only be used where the return type is void. A failed run is recorded and the lambda still
    // returns whatever readAudio finds.
    auto render = [&] (juce::StringArray args, const juce::String& output)
    {
        args.addArray ({ "--float", in, path (output) });
        const auto result = runTool (withPlugin (args), folder);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return readAudio (file (output)).buffer;
    };

    const auto saved = render ({ "--set", "threshold=-32", "--set", "ratio=10", "--set", "rms=on", "--save-state", state }, "a.wav");
    ASSERT_TRUE (file ("s.state").existsAsFile());
    const auto restored = render ({ "--load-state", state }, "b.wav");
    const auto overridden = render ({ "--load-state", state, "--set", "threshold=-12" }, "c.wav");
    const auto explicitly = render ({ "--set", "threshold=-12", "--set", "ratio=10", "--set", "rms=on" }, "d.wav");

    ASSERT_EQ (saved.getNumSamples(), 48000);
    // Exact equality is asked for: the float output of a restored state must match sample for
    // sample, so the state may not lose any precision that is audible in the result.
    EXPECT_EQ (maxDifference (restored, saved), 0.0f);
    EXPECT_EQ (maxDifference (overridden, explicitly), 0.0f);
    // Guards the check above it: moving the threshold from -32 to -12 has to change the sound, or
    // an ignored --set could go unnoticed.
    EXPECT_GT (maxDifference (overridden, saved), 1.0e-3f);
}

// Checks the built-in demo clip, the summary text and the measured gain reduction. The clip is 8
// seconds of stereo at 48000 Hz, that is 384000 samples per channel.
TEST_F (RenderTool, rendersTheDemoAndSummarises)
{
    const auto result = runTool (withPlugin ({ "--demo", path ("demo-in.wav"), path ("demo-out.wav") }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.isEmpty()) << result.err;

    for (const auto* name : { "demo-in.wav", "demo-out.wav" })
    {
        SCOPED_TRACE (name);
        const auto audio = readAudio (file (name));
        EXPECT_EQ (audio.buffer.getNumChannels(), 2);
        EXPECT_EQ (audio.sampleRate, 48000.0);
        EXPECT_EQ (audio.buffer.getNumSamples(), 8 * 48000);
    }

    const auto summary = result.out;
    for (const auto* line : { "length    8.00 s", "input     peak -0.5 dBFS", "output    peak", "realtime factor" })
        EXPECT_TRUE (summary.contains (line)) << line << "\n" << summary;

    // The measured figure tracks what the processor itself reports.
    const auto measured = summary.fromFirstOccurrenceOf ("largest gain reduction (measured) ", false, false).getFloatValue();
    // The demo ran without any --set, and deepestReduction uses the processor's default settings,
    // so both figures describe the same compression of the same clip. The measured one is read as
    // the number that directly follows its label in the summary.
    const auto reported = deepestReduction (readAudio (file ("demo-in.wav")).buffer, 48000.0);
    // The clip must push the compressor past 8 dB; otherwise the comparison on the next line could
    // pass with both figures close to zero.
    EXPECT_GT (reported, 8.0f);
    EXPECT_NEAR (measured, reported, 1.0f) << summary;

    // Without a file for the clip only the output is written; make-up and trim
    // are taken back out of the measurement.
    const auto memoryOnly = runTool (withPlugin ({ "--demo", "--set", "makeup=6", "--set", "outputTrim=-3", path ("only-out.wav") }), folder);
    ASSERT_EQ (memoryOnly.exitCode, 0) << memoryOnly.err;
    const auto compensated = memoryOnly.out.fromFirstOccurrenceOf ("(measured) ", false, false).getFloatValue();
    // Make-up of 6 dB and a trim of -3 dB raise the output by 3 dB. Left in the measurement, they
    // would move the figure by about 3 dB, well outside the 1 dB allowed here.
    EXPECT_NEAR (compensated, reported, 1.0f) << memoryOnly.out;
    // The first two names are left from the earlier run in this test; the second run may add only
    // its output. contents returns sorted names, so the expected list has to be sorted as well.
    EXPECT_EQ (contents(), juce::StringArray ({ "demo-in.wav", "demo-out.wav", "only-out.wav" }));
}

TEST_F (RenderTool, rendersWhatACutShortFileHoldsAndSaysSo)
{
    // Headers that promise more than the file holds: a WAV whose data size is a
    // stream's guess, and files cut off part-way (a broken download).
    constexpr double rate = 48000.0;
    constexpr int frames = 48000;
    const auto input = programme (2, frames, rate);

    // The format takes over the stream only when it returns a writer, so the stream is released
    // from its own pointer after that is known. The writer is destroyed when the lambda ends,
    // which finishes the file before the code below edits its bytes. An ASSERT in here leaves only
    // the lambda, not the test.
    const auto writeWith = [&] (juce::AudioFormat& format, const juce::File& target)
    {
        auto stream = target.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, frames));
    };

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    writeWith (wav, file ("whole.wav"));
    writeWith (wav, file ("promised.wav"));
    writeWith (aiff, file ("cut.aiff"));
    writeWith (flac, file ("cut.flac"));

    // The WAV's data chunk says ten times what follows it.
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file ("promised.wav").loadFileAsData (bytes));
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        const char tag[] = "data";
        // Searches for the four letters alone; the array also holds a terminating zero, which is
        // not in the file at that place.
        const auto* data = std::search (begin, end, tag, tag + 4);
        ASSERT_NE (data, end);
        // A frame is 4 bytes, two channels of 16 bits, so the true size is 192000 bytes and the
        // claimed one 1920000. WAV sizes are little-endian, which the swap ensures on any host,
        // and the field sits right after the 4-byte tag.
        const auto claimed = juce::ByteOrder::swapIfBigEndian ((juce::uint32) frames * 4u * 10u);
        bytes.copyFrom (&claimed, (int) (data - begin) + 4, 4);
        ASSERT_TRUE (file ("promised.wav").replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // The others lose their last third.
    for (const auto* name : { "cut.aiff", "cut.flac" })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file (name).loadFileAsData (bytes));
        bytes.setSize (bytes.getSize() * 2 / 3);
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // The reference for all the cases: the undamaged file rendered with the same options as the
    // damaged ones.
    const auto whole = runTool (withPlugin ({ "--float", path ("whole.wav"), path ("whole-out.wav") }), folder);
    ASSERT_EQ (whole.exitCode, 0) << whole.err;
    const auto wholeOut = readAudio (file ("whole-out.wav")).buffer;

    struct Case
    {
        const char* name;
        int minFrames, maxFrames;
    };

    // The promised file still holds all its 48000 frames. The AIFF keeps two thirds of its bytes,
    // 32000 frames' worth, but its header stays whole and takes some of that, so slightly fewer
    // than 32000 frames are left; 64 are allowed for it. FLAC is compressed, so bytes do not map
    // evenly to frames and the range is wide, from 12000 to 32000.
    const Case cases[] = {
        { "promised.wav", frames, frames },
        { "cut.aiff", frames * 2 / 3 - 64, frames * 2 / 3 },
        { "cut.flac", frames / 4, frames * 2 / 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = juce::String (c.name) + "-out.wav";
        const auto result = runTool (withPlugin ({ "--float", path (c.name), path (out) }), folder);

        ASSERT_EQ (result.exitCode, 0) << result.err;
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.startsWith ("tavik-render: warning: ")) << result.err;
        EXPECT_TRUE (result.err.contains ("cut short")) << result.err;
        EXPECT_TRUE (result.out.contains ("cut short")) << result.out;

        // Exactly the frames that are there, rendered as from the whole file.
        const auto rendered = readAudio (file (out)).buffer;
        EXPECT_GE (rendered.getNumSamples(), c.minFrames);
        EXPECT_LE (rendered.getNumSamples(), c.maxFrames);
        // maxDifference walks the size of its first argument, so the reference is cut to the
        // rendered length. The exact match that follows means that a missing end leaves the
        // samples before it unchanged.
        juce::AudioBuffer<float> prefix (2, rendered.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            prefix.copyFrom (ch, 0, wholeOut, ch, 0, rendered.getNumSamples());
        EXPECT_EQ (maxDifference (rendered, prefix), 0.0f);
    }
}

#if ! JUCE_WINDOWS
// A named pipe stands where the tool would write. The tool must refuse it and leave it a pipe,
// whereas a link to a regular file is followed and its target gets the audio.
TEST_F (RenderTool, neverReplacesWhatIsNotARegularFile)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    ASSERT_EQ (mkfifo (path ("pipe.wav").toRawUTF8(), 0600), 0);
    const auto in = path ("in.wav"), out = path ("out.wav");

    // The pipe takes each writing role in turn: the output, the saved state and the file for the
    // demo clip.
    for (const auto& args : { juce::StringArray { in, path ("pipe.wav") },
                              juce::StringArray { "--save-state", path ("pipe.wav"), in, out },
                              juce::StringArray { "--demo", path ("pipe.wav"), out } })
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto result = runTool (withPlugin (args), folder);

        EXPECT_NE (result.exitCode, 0);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("not a regular file")) << result.err;
        EXPECT_EQ (contents(), juce::StringArray ({ "in.wav", "pipe.wav" }));

        // lstat looks at the directory entry itself, so a regular file or a link put in the pipe's
        // place would be noticed. The word struct is needed because stat is also the name of a
        // function.
        struct stat info {};
        ASSERT_EQ (lstat (path ("pipe.wav").toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode));
    }

    // A link to a regular file is written through: the link stays a link.
    file ("real.wav").replaceWithText ("old");
    // The call is made on the target and given the link to create, so link.wav points to real.wav.
    // The target already has content, which is why the run below passes --overwrite.
    ASSERT_TRUE (file ("real.wav").createSymbolicLink (file ("link.wav"), false));
    const auto linked = runTool (withPlugin ({ "--overwrite", in, path ("link.wav") }), folder);
    ASSERT_EQ (linked.exitCode, 0) << linked.err;
    EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    // The 4800 frames in real.wav show that the audio reached the link's target in place of the
    // old text.
    EXPECT_EQ (readAudio (file ("real.wav")).buffer.getNumSamples(), 4800);
    EXPECT_EQ (contents(), juce::StringArray ({ "in.wav", "link.wav", "pipe.wav", "real.wav" }));
}

// The tool must notice when two of its arguments lead to the same file, also through a symbolic
// link, and stop before it touches either. The first run only produces a valid state for the cases
// to load.
TEST_F (RenderTool, refusesToSaveTheStateOverAFileItReadsOrWrites)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    const auto saved = runTool (withPlugin ({ "--save-state", path ("s.state"), path ("in.wav"), path ("first.wav") }), folder);
    ASSERT_EQ (saved.exitCode, 0) << saved.err;
    file ("sub").createDirectory();
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("alias.wav"), false));

    // contents compares names alone, so the bytes of the input and the state are kept as well, to
    // show after all the cases that neither file was rewritten.
    juce::MemoryBlock inputBefore, stateBefore;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (inputBefore));
    ASSERT_TRUE (file ("s.state").loadFileAsData (stateBefore));
    const auto before = contents();
    const auto in = path ("in.wav"), out = path ("out.wav");

    // The state would land on the input, on the input through a link, on the output, or on the
    // state being loaded. The last case saves no state at all: there the output itself is a link
    // to the input.
    const juce::StringArray cases[] = {
        { "--save-state", in, in, out },
        { "--save-state", path ("sub/../in.wav"), in, out },
        { "--save-state", path ("alias.wav"), in, out },
        { "--save-state", out, in, out },
        { "--load-state", path ("s.state"), "--save-state", path ("sub/../s.state"), in, out },
        { in, path ("alias.wav") },
    };

    for (const auto& args : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto result = runTool (withPlugin (args), folder);

        EXPECT_NE (result.exitCode, 0);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("would overwrite")) << result.err;
        EXPECT_EQ (contents(), before);
    }

    juce::MemoryBlock inputAfter, stateAfter;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (inputAfter));
    ASSERT_TRUE (file ("s.state").loadFileAsData (stateAfter));
    EXPECT_EQ (inputAfter, inputBefore);
    EXPECT_EQ (stateAfter, stateBefore);
}

// Sends SIGHUP to a render in progress and expects it to clean up after itself. One minute at
// 48000 Hz in blocks of one sample makes 2880000 blocks, which leaves time for the signal to
// arrive.
TEST_F (RenderTool, aHangUpStopsTheRenderAndLeavesNothing)
{
    // Long enough at one sample per block to be caught mid-render.
    writeWav (file ("long.wav"), programme (2, 60 * 48000, 48000.0), 48000.0, 16);
    const auto before = contents();

    // startTool sends the tool's output to files outside the scratch folder. That matters here,
    // because the wait below takes any new entry in the folder as the sign that rendering has
    // begun.
    const auto child = startTool (withPlugin ({ "--block", "1", path ("long.wav"), path ("out.wav") }));
    ASSERT_GT (child.pid, 0);

    // The temporary output appears once the plug-in is loaded and rendering.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (contents().size() == before.size() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    ASSERT_GT (contents().size(), before.size()) << "the render never started";
    ASSERT_EQ (kill (child.pid, SIGHUP), 0);
    // Waits for the child to end, so the folder is examined only after its cleanup. A process
    // killed by the signal would also give a non-zero code, -1 from exitCodeOf; the message on
    // stderr is what shows that the tool handled the signal itself.
    const auto result = finishTool (child);

    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.err.contains ("cancelled; nothing written")) << result.err;
    EXPECT_EQ (contents(), before);
}
#endif

// Covers two things with one saved state: the list of settings in the summary, and the refusal of
// a state whose contents are broken although its outer wrapper can still be read.
TEST_F (RenderTool, refusesADamagedStateAndShowsEverySetting)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    const auto in = path ("in.wav");
    // Values may carry their unit, as in -30dB and 8:1. The threshold is given twice, so the
    // summary and the saved state must both hold -26.
    const auto saved = runTool (withPlugin ({ "--set", "threshold=-30dB", "--set", "ratio=8:1", "--set", "threshold=-26",
                                              "--save-state", path ("s.state"), in, path ("a.wav") }), folder);
    ASSERT_EQ (saved.exitCode, 0) << saved.err;

    // Every parameter once, in host order, as rendered: a repeated --set shows
    // the value that won.
    const auto settingsText = saved.out.fromFirstOccurrenceOf ("  settings  ", false, false)
                           .upToFirstOccurrenceOf ("\n  length", false, false);
    // The list runs over several lines, so line breaks become spaces before it is split at the
    // commas; trimming then removes the padding around each item.
    auto items = juce::StringArray::fromTokens (settingsText.replace ("\n", " "), ",", "");
    items.trim();
    const ParameterTable table;
    ASSERT_EQ ((size_t) items.size(), table.all().size()) << saved.out;
    for (size_t i = 0; i < table.all().size(); ++i)
        EXPECT_TRUE (items[(int) i].startsWith (table.all()[i].name + " ")) << items[(int) i];
    for (const auto* shown : { "Threshold -26.0 dB", "Ratio 8.0:1", "Attack 10.0 ms", "RMS Detector Off", "Mix 100 %" })
        EXPECT_TRUE (items.contains (shown)) << shown << "\n" << saved.out;

    // A saved state is XML in the framework's binary form. Its IComponent element holds the
    // plug-in's own state as encoded text. The component pointer belongs to wrapper, so wrapper
    // has to outlive it.
    juce::MemoryBlock good;
    ASSERT_TRUE (file ("s.state").loadFileAsData (good));
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    ASSERT_NE (wrapper, nullptr);
    auto* component = wrapper->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);

    const auto writeState = [&] (const juce::String& name, const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        ASSERT_TRUE (file (name).replaceWithData (block.getData(), block.getSize()));
    };

    // Bytes flipped in the middle of the plug-in's encoded block.
    auto flipped = *wrapper;
    auto encoded = component->getAllSubText().trim();
    // Two neighbouring characters are replaced: an A becomes B and anything else becomes A, so
    // both are certain to change. The length stays the same and the letters remain valid in the
    // encoding, so the damage lies in the decoded bytes.
    const auto middle = encoded.length() / 2;
    encoded = encoded.substring (0, middle) + (encoded[middle] == 'A' ? "B" : "A") + (encoded[middle + 1] == 'A' ? "B" : "A")
            + encoded.substring (middle + 2);
    // The old text has to go first, because addTextElement appends and the element would otherwise
    // hold both versions.
    flipped.getChildByName ("IComponent")->deleteAllTextElements();
    flipped.getChildByName ("IComponent")->addTextElement (encoded);
    writeState ("flipped.state", flipped);
    // A readable wrapper with the root name of a saved state but no IComponent inside, so there is
    // nothing to restore.
    writeState ("empty.state", juce::XmlElement ("VST3PluginState"));

    for (const auto* name : { "flipped.state", "empty.state" })
    {
        SCOPED_TRACE (name);
        const auto result = runTool (withPlugin ({ "--load-state", path (name), in, path ("b.wav") }), folder);

        EXPECT_NE (result.exitCode, 0);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("damaged")) << result.err;
        EXPECT_FALSE (file ("b.wav").exists());
    }

    // The control for the two refusals: the untouched state still loads, so it was the damage that
    // the tool objected to.
    const auto restored = runTool (withPlugin ({ "--load-state", path ("s.state"), in, path ("c.wav") }), folder);
    ASSERT_EQ (restored.exitCode, 0) << restored.err;
    EXPECT_TRUE (restored.out.contains ("Threshold -26.0 dB")) << restored.out;
}

TEST_F (RenderTool, aSwitchBetweenZeroAndOneReadsTheSameFromAStateAndFromSet)
{
    // 0.5 and above is on: as the plug-in and hosts read a switch, and as a state's value is restored.
    writeWav (file ("in.wav"), programme (2, 9600, 48000.0), 48000.0, 24);
    const auto in = path ("in.wav");
    const auto saved = runTool (withPlugin ({ "--set", "threshold=-36", "--save-state", path ("s.state"), in, path ("off.wav") }), folder);
    ASSERT_EQ (saved.exitCode, 0) << saved.err;
    ASSERT_EQ (runTool (withPlugin ({ "--set", "threshold=-36", "--set", "rms=on", in, path ("on.wav") }), folder).exitCode, 0);
    const auto off = readAudio (file ("off.wav")).buffer;
    const auto on = readAudio (file ("on.wav")).buffer;
    // Otherwise the cases below could not tell on from off.
    ASSERT_GT (maxDifference (off, on), 1.0e-3f);

    juce::MemoryBlock good;
    ASSERT_TRUE (file ("s.state").loadFileAsData (good));
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    ASSERT_NE (wrapper, nullptr);
    juce::MemoryBlock inner;
    // Undoes the inner layer of the state: the encoded text becomes the plug-in's own block, which
    // is parameter XML in the same binary form as the wrapper.
    ASSERT_TRUE (inner.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText().trim()));

    for (const auto& [value, isOn] : { std::pair { "0.5", true }, std::pair { "0.75", true }, std::pair { "0.49", false } })
    {
        SCOPED_TRACE (value);
        // Parsed afresh from inner on every pass, as the wrapper is copied afresh below, so an
        // edit never carries over to the next value.
        auto parameters = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
        ASSERT_NE (parameters, nullptr);
        parameters->getChildByAttribute ("id", "rms")->setAttribute ("value", value);
        // The layers are rebuilt from the inside out: the parameters to binary, that to encoded
        // text, the text into the IComponent element, and the wrapper to binary again for the
        // file.
        juce::MemoryBlock edited, block;
        juce::AudioProcessor::copyXmlToBinary (*parameters, edited);
        auto state = *wrapper;
        state.getChildByName ("IComponent")->deleteAllTextElements();
        state.getChildByName ("IComponent")->addTextElement (edited.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (state, block);
        ASSERT_TRUE (file ("half.state").replaceWithData (block.getData(), block.getSize()));

        // The output names repeat on every pass, so --overwrite is needed from the second one on.
        // The --set run has to repeat the threshold of -36, which the other run gets from the
        // state.
        const auto fromState = runTool (withPlugin ({ "--overwrite", "--load-state", path ("half.state"), in, path ("a.wav") }), folder);
        const auto fromSet = runTool (withPlugin ({ "--overwrite", "--set", "threshold=-36", "--set", juce::String ("rms=") + value,
                                                    in, path ("b.wav") }), folder);
        ASSERT_EQ (fromState.exitCode, 0) << fromState.err;
        ASSERT_EQ (fromSet.exitCode, 0) << fromSet.err;
        const auto shown = juce::String ("RMS Detector ") + (isOn ? "On" : "Off");
        EXPECT_TRUE (fromState.out.contains (shown)) << fromState.out;
        EXPECT_TRUE (fromSet.out.contains (shown)) << fromSet.out;
        // The command line says what the number became; a state is read as the plug-in reads it.
        EXPECT_TRUE (fromSet.err.contains (juce::String ("is ") + (isOn ? "on" : "off") + " (0.5 and above is on)")) << fromSet.err;

        // For example, 0.49 must sound exactly like off.wav on both routes, while 0.5 and 0.75
        // must sound exactly like on.wav.
        const auto& expected = isOn ? on : off;
        EXPECT_EQ (maxDifference (readAudio (file ("a.wav")).buffer, expected), 0.0f);
        EXPECT_EQ (maxDifference (readAudio (file ("b.wav")).buffer, expected), 0.0f);
    }
}

// One NaN and two infinities are planted, spread over both channels, so the count of 3 is of
// single samples and not of frames.
TEST_F (RenderTool, countsNonFiniteInputApartAndKeepsTheFiguresFinite)
{
    auto input = programme (2, 48000, 48000.0);
    input.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 2000, std::numeric_limits<float>::infinity());
    input.setSample (0, 3000, -std::numeric_limits<float>::infinity());
    // The file has to be 32-bit, which the framework writes as float; an integer format could not
    // hold these values.
    writeWav (file ("bad.wav"), input, 48000.0, 32);

    const auto result = runTool (withPlugin ({ "--float", path ("bad.wav"), path ("out.wav") }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    ASSERT_EQ (result.errLines().size(), 1) << result.err;
    EXPECT_TRUE (result.err.contains ("3 samples that are not finite")) << result.err;

    // Takes the rest of the input's peak line only, so a nan or inf elsewhere in the summary does
    // not count. The peak is the first number in it and must lie above -20 dBFS and at most at 0.
    const auto levels = result.out.fromFirstOccurrenceOf ("input     peak ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_FALSE (levels.containsIgnoreCase ("nan") || levels.containsIgnoreCase ("inf")) << levels;
    EXPECT_TRUE (result.out.contains ("3 input and")) << result.out;
    const auto peak = levels.getDoubleValue();
    EXPECT_LE (peak, 0.0);
    EXPECT_GT (peak, -20.0);
}

// The extension of the output name picks the format. WAV and FLAC are written; other endings are
// refused, AIFF among them, although the tool reads AIFF as input.
TEST_F (RenderTool, writesFlacForAFlacNameAndRefusesOtherFormats)
{
    const auto input = programme (2, 24000, 48000.0);
    writeWav (file ("in.wav"), input, 48000.0, 24);
    const auto in = path ("in.wav");

    const auto asWav = runTool (withPlugin ({ in, path ("out.wav") }), folder);
    const auto asFlac = runTool (withPlugin ({ in, path ("out.flac") }), folder);
    ASSERT_EQ (asWav.exitCode, 0) << asWav.err;
    ASSERT_EQ (asFlac.exitCode, 0) << asFlac.err;
    EXPECT_TRUE (asFlac.out.contains ("24-bit FLAC")) << asFlac.out;

    juce::FlacAudioFormat flac;
    // Opened with the FLAC format directly, so a WAV under a FLAC name would fail here. The reader
    // takes over the stream, and the flag makes the format delete it when opening fails, so
    // release leaks nothing.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file ("out.flac").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 24000);
    // Both files hold 24-bit samples and FLAC is lossless, so the decoded audio must be identical.
    EXPECT_EQ (maxDifference (readAudio (file ("out.flac")).buffer, readAudio (file ("out.wav")).buffer), 0.0f);

    const auto before = contents();
    for (const auto* name : { "out.mp3", "out.ogg", "out.aiff" })
    {
        const auto refused = runTool (withPlugin ({ in, path (name) }), folder);
        EXPECT_NE (refused.exitCode, 0) << name;
        EXPECT_TRUE (refused.err.contains ("cannot write")) << refused.err;
    }
    EXPECT_EQ (contents(), before);
}

// The preset is where a render starts; --set and --load-state then apply on
// top of it in the order given. Read back from the report's settings.
TEST_F (RenderTool, startsFromAPresetThenAppliesSetAndLoadStateInOrder)
{
    writeWav (file ("in.wav"), programme (2, 12000, 48000.0), 48000.0, 32);
    const auto in = path ("in.wav");
    // The position in the preset table is fixed and the name is checked next to it, so a reordered
    // table stops the test instead of comparing against another preset.
    const auto& crush = FactoryPresets::all[6];
    ASSERT_EQ (juce::String (crush.name), "Parallel Crush");
    int renders = 0;

    // Runs one render under file names of its own, which the counter supplies, and returns the
    // settings from its JSON report by parameter id. When the report has no settings, the map
    // holds only the preset entry, and the size check below fails.
    auto render = [&] (juce::StringArray args) -> std::map<juce::String, float>
    {
        const auto name = "r" + juce::String (++renders);
        args.addArray ({ "--no-loudness", "--float", "--report", path (name + ".json"), in, path (name + ".wav") });
        const auto result = runTool (withPlugin (args), folder);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        const auto report = juce::JSON::parse (file (name + ".json"));
        std::map<juce::String, float> values;
        if (auto* settings = report["files"][0]["settings"].getDynamicObject())
            for (const auto& property : settings->getProperties())
                values[property.name.toString()] = static_cast<float> (property.value);
        // An extra key that is no parameter id: 1 when the report names a preset, 0 when it does
        // not. This way one comparison of maps covers both the settings and the preset.
        values["(preset named)"] = report["files"][0]["preset"].isString() ? 1.0f : 0.0f;
        return values;
    };

    std::map<juce::String, float> presetValues { { "(preset named)", 1.0f } };
    juce::StringArray explicitSets;
    // Every parameter starts at its default, then the preset's values replace those it covers.
    // Parameters outside soundParameters therefore keep their defaults in the expected result.
    for (const auto& row : Parameters::table)
        presetValues[row.id] = row.defaultValue;
    for (const auto parameter : FactoryPresets::soundParameters)
    {
        const auto& row = Parameters::row (parameter);
        presetValues[row.id] = FactoryPresets::valueOf (crush, parameter);
        explicitSets.addArray ({ "--set", juce::String (row.id) + "=" + juce::String (presetValues[row.id]) });
    }

    // Rendered without a preset, so the extra key is 0 in this map. The cases that load this state
    // on top of a preset set it back to 1.
    const auto saved = render ({ "--set", "threshold=-32", "--set", "mix=80", "--save-state", path ("s.state") });
    // Takes the map by value, so the changes apply to a copy and the base maps can be reused.
    auto with = [] (std::map<juce::String, float> values, std::initializer_list<std::pair<const char*, float>> changes)
    {
        for (const auto& [id, value] : changes)
            values[id] = value;
        return values;
    };

    struct Case
    {
        juce::StringArray args;
        std::map<juce::String, float> expected;
    };
    // The preset counts as the start even when --set comes before it, as in the third case. The
    // last two differ only in order: a state loaded after mix=70 brings back its own 80, while
    // mix=70 after the state wins. The first case also shows that the case of letters in the name
    // does not matter.
    const Case cases[] = {
        { { "--preset", "PARALLEL crush" }, presetValues },
        { { "--preset", "Parallel Crush", "--set", "mix=100", "--set", "bypass=on" }, with (presetValues, { { "mix", 100.0f }, { "bypass", 1.0f } }) },
        { { "--set", "mix=100", "--preset", "Parallel Crush" }, with (presetValues, { { "mix", 100.0f } }) },
        { { "--preset", "Parallel Crush", "--set", "mix=70", "--load-state", path ("s.state") }, with (saved, { { "(preset named)", 1.0f } }) },
        { { "--preset", "Parallel Crush", "--load-state", path ("s.state"), "--set", "mix=70" }, with (saved, { { "(preset named)", 1.0f }, { "mix", 70.0f } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto values = render (c.args);
        // Equal sizes rule out extra entries, and the loop then looks up each expected id; at
        // throws when one is absent.
        ASSERT_EQ (values.size(), c.expected.size());
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (values.at (id), value, 1.0e-3f) << id;
    }

    // A preset sounds exactly as its settings made one by one, and the summary names it.
    const auto byName = runTool (withPlugin ({ "--preset", "parallel crush", "--float", "--no-loudness", in, path ("a.wav") }), folder);
    ASSERT_EQ (byName.exitCode, 0) << byName.err;
    EXPECT_TRUE (byName.out.contains ("  preset    Parallel Crush\n")) << byName.out;
    // The list already holds one --set for each of the preset's parameters, in real units. The two
    // renders must then agree exactly, although the values went through text here.
    explicitSets.addArray ({ "--float", "--no-loudness", in, path ("b.wav") });
    ASSERT_EQ (runTool (withPlugin (explicitSets), folder).exitCode, 0);
    EXPECT_EQ (maxDifference (readAudio (file ("a.wav")).buffer, readAudio (file ("b.wav")).buffer), 0.0f);
}

// The list is one line per preset, in table order, and needs no plug-in argument. An unknown name
// must be refused with a single line that offers the known ones.
TEST_F (RenderTool, listsThePresetsAndRefusesAnUnknownOneWithTheList)
{
    const auto list = runTool ({ "--list-presets" }, folder);
    EXPECT_EQ (list.exitCode, 0);
    juce::StringArray lines;
    lines.addLines (list.out.trimEnd());
    ASSERT_EQ (lines.size(), (int) FactoryPresets::all.size()) << list.out;
    for (size_t i = 0; i < FactoryPresets::all.size(); ++i)
    {
        // The name has to be followed by two spaces, so a longer name that merely begins with this
        // one would not match.
        EXPECT_TRUE (lines[(int) i].startsWith (juce::String (FactoryPresets::all[i].name) + "  ")) << lines[(int) i];
        EXPECT_TRUE (lines[(int) i].endsWith (FactoryPresets::all[i].purpose)) << lines[(int) i];
    }

    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 32);
    const auto contentsBefore = folder.findChildFiles (juce::File::findFiles, false).size();
    // Part of a name is not enough: Glue is refused even though Mix Bus Glue exists, and the
    // message must list that preset. The exit code is fixed at 2 here, where other tests accept
    // any code but zero.
    const auto refused = runTool (withPlugin ({ "--preset", "Glue", path ("in.wav"), path ("out.wav") }), folder);
    EXPECT_EQ (refused.exitCode, 2);
    ASSERT_EQ (refused.errLines().size(), 1) << refused.err;
    EXPECT_TRUE (refused.err.contains ("unknown preset") && refused.err.contains ("Mix Bus Glue")) << refused.err;
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), contentsBefore);
}

// These inputs are unusual but valid, so the tool must succeed and at most add one line on stderr:
// a warning for a file without samples, a note for 32-bit integers that are cut to 24 bits.
TEST_F (RenderTool, anEmptyOrA32BitIntegerInputRendersAndSaysWhatItGot)
{
    writeWav (file ("empty.wav"), juce::AudioBuffer<float> (2, 0), 48000.0, 24);
    writeWav (file ("deep.wav"), programme (2, 4800, 48000.0), 48000.0, 32);
    writeWav (file ("usual.wav"), programme (2, 4800, 48000.0), 48000.0, 24);

    {
        // The framework writes 32 bits as float: these 32-bit integers are written by hand.
        const auto audio = programme (2, 4800, 48000.0);
        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        // The size after this field: 4 bytes for WAVE, 24 for the format chunk with its header, 8
        // for the data header and 4800 frames of 8 bytes, 38436 in all. The stream writes integers
        // in little-endian order, as WAV needs.
        wav.writeInt (4 + 24 + 8 + 4800 * 8);
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1);
        wav.writeShort (2);
        wav.writeInt (48000);
        wav.writeInt (48000 * 8);
        wav.writeShort (8);
        wav.writeShort (32);
        wav.write ("data", 4);
        wav.writeInt (4800 * 8);
        // Samples are interleaved, left before right in each frame. The factor 2.0e9 stays below
        // the largest 32-bit integer, 2147483647, so a sample at full scale still fits.
        for (int i = 0; i < 4800; ++i)
            for (int ch = 0; ch < 2; ++ch)
                wav.writeInt ((int) (audio.getSample (ch, i) * 2.0e9f));
        ASSERT_TRUE (file ("int32.wav").replaceWithData (wav.getData(), wav.getDataSize()));
    }

    struct Case
    {
        juce::StringArray args;
        const char* stderrSays; // empty: nothing on stderr
        int samples;
    };

    // The same integer file appears twice: the default output brings the note, while --float stays
    // silent. The ordinary 24-bit input is the control that must print nothing on stderr.
    const Case cases[] {
        { { path ("empty.wav"), path ("empty-out.wav") }, "tavik-render: warning: '", 0 },
        { { path ("int32.wav"), path ("int32-out.wav") }, "tavik-render: note: '", 4800 },
        { { "--float", path ("int32.wav"), path ("int32-float.wav") }, "", 4800 },
        { { path ("usual.wav"), path ("usual-out.wav") }, "", 4800 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = runTool (withPlugin (c.args), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // The output is the last argument of every case. Only the part after its last slash is
        // kept, because file adds the scratch folder again.
        EXPECT_EQ (readAudio (file (c.args[c.args.size() - 1].fromLastOccurrenceOf ("/", false, false))).buffer.getNumSamples(), c.samples);

        if (juce::String (c.stderrSays).isEmpty())
        {
            EXPECT_TRUE (result.err.isEmpty()) << result.err;
        }
        else
        {
            ASSERT_EQ (result.errLines().size(), 1) << result.err;
            EXPECT_TRUE (result.err.startsWith (c.stderrSays)) << result.err;
        }

        // No figure that cannot exist: a range of minus infinity, a loudness of no samples.
        EXPECT_FALSE (result.out.contains ("range -inf")) << result.out;
        if (c.samples == 0)
        {
            EXPECT_FALSE (result.out.contains ("-inf LUFS")) << result.out;
            EXPECT_TRUE (result.out.contains ("  loudness  none: no samples\n")) << result.out;
        }
    }

    // The loop checked only how the messages begin; these two runs check what they say. Their
    // outputs exist by now, so --overwrite is needed.
    EXPECT_TRUE (runTool (withPlugin ({ "--overwrite", path ("empty.wav"), path ("empty-out.wav") }), folder).err.contains ("holds no samples"));
    EXPECT_TRUE (runTool (withPlugin ({ "--overwrite", path ("int32.wav"), path ("int32-out.wav") }), folder).err.contains ("32-bit integer samples; the output keeps 24 bits"));
}

// A state loaded after a preset replaces all its settings, so the summary must say so after the
// preset's name, while the report gives the preset and the state as separate entries.
TEST_F (RenderTool, aPresetThatALoadedStateReplacesIsNamedAsSuch)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    ASSERT_EQ (runTool (withPlugin ({ "--set", "threshold=-31", "--save-state", path ("s.tavik"), path ("in.wav"), path ("a.wav") }), folder).exitCode, 0);

    // The preset is typed in lower case and must be reported as Default, its name in the table.
    // The threshold of -31 in the summary shows that the state's value is the one in force.
    const auto result = runTool (withPlugin ({ "--preset", "default", "--load-state", path ("s.tavik"), "--report", path ("r.json"),
                                               path ("in.wav"), path ("b.wav") }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.out.contains ("  preset    Default, then every setting from the state s.tavik\n")) << result.out;
    EXPECT_TRUE (result.out.contains ("  state     " + path ("s.tavik") + "\n")) << result.out;
    EXPECT_TRUE (result.out.contains ("Threshold -31.0 dB")) << result.out;
    const auto entry = juce::JSON::parse (file ("r.json"))["files"][0];
    EXPECT_EQ (entry["preset"].toString(), "Default");
    EXPECT_EQ (entry["loadedState"].toString(), path ("s.tavik"));
}
