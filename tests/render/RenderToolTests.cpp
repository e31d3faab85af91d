#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include "processor/OstralTavikProcessor.h"

#include <gtest/gtest.h>

using namespace RenderTestSupport;

namespace
{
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
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        processor.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor.processBlock (block, midi);
        }

        return output;
    }

    class RenderTool : public ScratchFolder
    {
    protected:
        /** The tool's arguments with this tree's bundle first. */
        static juce::StringArray withPlugin (juce::StringArray args)
        {
            args.insert (0, builtBundle().getFullPathName());
            args.insert (0, "--plugin");
            return args;
        }

        juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }
    };
}

TEST_F (RenderTool, matchesTheProcessorRunInProcess)
{
    constexpr double rate = 44100.0;
    constexpr int block = 300; // not a multiple of the 128-sample chunks
    const auto input = programme (2, 2 * (int) rate, rate);
    writeWav (file ("in.wav"), input, rate, 32);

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

    const auto expected = processInProcess (input, rate, block, settings);
    EXPECT_LT (maxDifference (rendered.buffer, expected), 1.0e-6f);
    EXPECT_GT (maxDifference (rendered.buffer, input), 0.1f); // it did compress
    EXPECT_TRUE (result.out.contains ("Threshold -30.0 dB")) << result.out;
}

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

TEST_F (RenderTool, refusesBadInputWithOneLineAndNoFiles)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    writeWav (file ("three.wav"), programme (3, 4800, 48000.0), 48000.0, 24);
    file ("text.wav").replaceWithText ("this is not audio\n");
    file ("junk.state").replaceWithText ("not a state either");
    file ("sub").createDirectory();
    // A bundle in shape whose module is not a library.
    const auto fake = file ("Fake.vst3").getChildFile ("Contents/x86_64-linux/Fake.so");
    fake.create();
    fake.replaceWithText ("not a shared object");

    const auto before = contents();
    const auto in = path ("in.wav"), out = path ("out.wav");

    struct Case
    {
        juce::StringArray args;
        const char* errorWord;
    };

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

TEST_F (RenderTool, restoresASavedStateAndSetWinsOverIt)
{
    writeWav (file ("in.wav"), programme (2, 48000, 48000.0), 48000.0, 32);
    const auto in = path ("in.wav"), state = path ("s.state");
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
    EXPECT_EQ (maxDifference (restored, saved), 0.0f);
    EXPECT_EQ (maxDifference (overridden, explicitly), 0.0f);
    EXPECT_GT (maxDifference (overridden, saved), 1.0e-3f);
}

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
    const auto reported = deepestReduction (readAudio (file ("demo-in.wav")).buffer, 48000.0);
    EXPECT_GT (reported, 8.0f);
    EXPECT_NEAR (measured, reported, 1.0f) << summary;

    // Without a file for the clip only the output is written; make-up and trim
    // are taken back out of the measurement.
    const auto memoryOnly = runTool (withPlugin ({ "--demo", "--set", "makeup=6", "--set", "outputTrim=-3", path ("only-out.wav") }), folder);
    ASSERT_EQ (memoryOnly.exitCode, 0) << memoryOnly.err;
    const auto compensated = memoryOnly.out.fromFirstOccurrenceOf ("(measured) ", false, false).getFloatValue();
    EXPECT_NEAR (compensated, reported, 1.0f) << memoryOnly.out;
    EXPECT_EQ (contents(), juce::StringArray ({ "demo-in.wav", "demo-out.wav", "only-out.wav" }));
}
