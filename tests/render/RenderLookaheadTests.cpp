#include "RenderTestSupport.h"
#include "processor/OstralTavikProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

// The plug-in's look-ahead latency, made up by the renderer: the output lines up
// with the input sample for sample, whatever the block size, file length or key.

using namespace RenderTestSupport;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int latency = 960; // 20 ms at 48 kHz

    /** What the plug-in itself makes of the input with these settings, the latency taken
        off by hand: the input run on with silence, the head dropped. */
    juce::AudioBuffer<float> inProcess (const juce::AudioBuffer<float>& input, int block,
                                        const std::vector<std::pair<const char*, float>>& settings)
    {
        OstralTavikProcessor p;
        const auto set = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        EXPECT_TRUE (p.setBusesLayout (layout));

        for (const auto& [id, value] : settings)
            TestAudio::setParameter (p, id, value);

        p.prepareToPlay (rate, block);
        EXPECT_EQ (p.getLatencySamples(), latency);

        juce::AudioBuffer<float> padded (input.getNumChannels(), input.getNumSamples() + latency);
        padded.clear();
        for (int c = 0; c < input.getNumChannels(); ++c)
            padded.copyFrom (c, 0, input, c, 0, input.getNumSamples());
        TestAudio::processInBlocks (p, padded, block);

        juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
        for (int c = 0; c < input.getNumChannels(); ++c)
            out.copyFrom (c, 0, padded, c, latency, input.getNumSamples());
        return out;
    }

    class RenderLookahead : public ScratchFolder {};
}

TEST_F (RenderLookahead, theOutputIsAlignedWithTheInputAndAsLongAsIt)
{
    struct Case
    {
        int channels, length, block;
        bool quiet;
    };

    const Case cases[] {
        { 2, 3 * (int) rate, 512, false },
        { 1, 3 * (int) rate, 4096, false },
        { 2, 20000, 1, false },
        { 1, 20000, 7, false },
        // Shorter than the latency itself: all of it comes from the flushed tail.
        { 2, 300, 512, true },
        { 1, 300, 7, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.length) + " samples, blocks of " + juce::String (c.block));
        auto input = TestAudio::programme (c.channels, c.length, rate, 11);
        if (c.quiet)
            input.applyGain (0.01f);
        const auto name = juce::String (&c - cases);
        writeWav (file (name + ".wav"), input, rate, 32);

        const auto run = runTool (withPlugin ({ "--float", "--block", juce::String (c.block), "--set", "lookahead=5ms",
                                                "--set", "threshold=-30", path (name + ".wav"), path (name + "-out.wav") }),
                                  folder);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.out.contains ("latency   960 samples (20.0 ms)")) << run.out;

        const auto out = readAudio (file (name + "-out.wav")).buffer;
        ASSERT_EQ (out.getNumSamples(), c.length);
        ASSERT_EQ (out.getNumChannels(), c.channels);
        const auto expected = inProcess (input, c.block, { { "lookahead", 5.0f }, { "threshold", -30.0f } });
        EXPECT_LE (maxDifference (out, expected), 1.0e-6f);

        if (c.quiet)
            EXPECT_EQ (maxDifference (out, input), 0.0f); // nothing compressed: the input itself, at lag 0
        else
            EXPECT_GT (maxDifference (out, input), 0.01f); // the compressor is at work
    }
}

TEST_F (RenderLookahead, theReportGivesTheLatencyAndTheKeyLinesUpToo)
{
    const auto input = TestAudio::programme (2, 2 * (int) rate, rate, 12);
    writeWav (file ("in.wav"), input, rate, 24);

    // A key identical to the input renders what the input alone renders, look-ahead and all.
    const auto keyed = runTool (withPlugin ({ "--float", "--set", "lookahead=12.5", "--key", path ("in.wav"), "--report",
                                              path ("r.json"), path ("in.wav"), path ("keyed.wav") }), folder);
    ASSERT_EQ (keyed.exitCode, 0) << keyed.err;
    const auto plain = runTool (withPlugin ({ "--float", "--set", "lookahead=12.5", path ("in.wav"), path ("plain.wav") }), folder);
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    EXPECT_EQ (maxDifference (readAudio (file ("keyed.wav")).buffer, readAudio (file ("plain.wav")).buffer), 0.0f);

    const auto latencyEntry = juce::JSON::parse (file ("r.json"))["files"][0]["latency"];
    EXPECT_EQ (static_cast<int> (latencyEntry["samples"]), latency);
    EXPECT_DOUBLE_EQ (static_cast<double> (latencyEntry["milliseconds"]), 20.0);
    EXPECT_TRUE (static_cast<bool> (latencyEntry["compensated"]));

    // Without the look-ahead: no latency, said as such, and the default sound.
    const auto none = runTool (withPlugin ({ "--float", "--report", path ("none.json"), path ("in.wav"), path ("none.wav") }), folder);
    ASSERT_EQ (none.exitCode, 0) << none.err;
    EXPECT_FALSE (none.out.contains ("latency")) << none.out;
    EXPECT_EQ (static_cast<int> (juce::JSON::parse (file ("none.json"))["files"][0]["latency"]["samples"]), 0);
}
