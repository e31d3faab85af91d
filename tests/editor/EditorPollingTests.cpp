/*
 * Checks that the editor takes what it shows from the processor when its timer ticks. The tests
 * push audio, published levels or parameter values into a processor, call the tick by hand, then
 * read the controls back through the access struct. History records travel through a queue that
 * the tick empties, so an editor must be open before the audio it is meant to show. The other
 * tests also cover what must not happen: a repaint without a change, or a control moving before
 * the tick.
 */
#include "editor/EditorTestAccess.h"
#include "editor/RepaintCounter.h"
#include "processor/ParameterIds.h"
#include "support/TestAudio.h"
#include "tips/TempHome.h"

#include <cmath>
#include <functional>
#include <vector>

namespace
{
    using TestAudio::setParameter;

    using EditorPolling = tipstest::TempHome;

    using Access = EditorTestAccess;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** A loud 220 Hz tone for `chunks` chunks of 128 samples, so every record carries reduction. */
    void runLoudTone (OstralTavikProcessor& processor, int chunks)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int sample = 0;

        // Advances in whole blocks: 600 chunks of 128 are 76800 samples, exactly 150 blocks. A
        // chunk count that is not a multiple of four would round up to the next block and publish
        // more records than asked for.
        for (int done = 0; done < chunks * OstralTavikProcessor::chunkSize; done += blockSize)
        {
            // The sample counter runs on across blocks, so the sine has no phase jump at a block
            // edge.
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const auto v = static_cast<float> (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * sample / sampleRate));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }

            processor.processBlock (buffer, midi);
        }
    }

    std::vector<HistoryPoint> drain (OstralTavikProcessor& processor)
    {
        std::vector<HistoryPoint> all;
        HistoryPoint records[OstralTavikProcessor::maxPullCount];

        // One pull hands over no more than the array holds, so pulling goes on until a pull
        // returns zero. The records are appended in the order they come out, which keeps them
        // oldest first.
        while (const auto n = processor.pullHistory (records))
            all.insert (all.end(), records, records + n);

        return all;
    }

}

TEST_F (EditorPolling, ATickDrainsTheWholeQueueInOrder)
{
    // Two processors fed the same audio publish the same records: one is drained
    // by hand for reference, the other by the editor's tick.
    OstralTavikProcessor reference, processor;
    // Opened before the tone runs: an editor leaves out what was queued before it opened, so
    // opening it later would leave nothing to compare.
    OstralTavikEditor editor (processor);
    runLoudTone (reference, 600);
    runLoudTone (processor, 600);
    const auto expected = drain (reference);
    ASSERT_EQ (expected.size(), 600u);
    // Without real reduction in the reference, the comparisons below could pass on zeros alone.
    ASSERT_GT (expected.back().reductionDb, 1.0f);

    Access::tick (editor);

    auto& view = Access::historyView (editor);
    EXPECT_EQ (view.getFilled(), 600);
    // A write index equal to the filled count shows that the display has not wrapped, so point 0
    // is still the first record published.
    EXPECT_EQ (view.getWriteIndex(), 600);
    EXPECT_EQ (view.getLatestReductionDb(), expected.back().reductionDb);

    // Values are compared exactly, since both processors ran the same arithmetic on the same
    // samples. The assertions stop at the first mismatch instead of reporting up to 600.
    for (int k = 0; k < 600; ++k)
    {
        ASSERT_EQ (view.pointAt (k).inputDb, expected[static_cast<size_t> (k)].inputDb) << k;
        ASSERT_EQ (view.pointAt (k).reductionDb, expected[static_cast<size_t> (k)].reductionDb) << k;
    }

    HistoryPoint leftover[OstralTavikProcessor::maxPullCount];
    EXPECT_EQ (processor.pullHistory (leftover), 0);

    // With nothing queued the display keeps its content.
    Access::tick (editor);
    EXPECT_EQ (view.getFilled(), 600);
}

TEST_F (EditorPolling, AnEditorOpensOnTheMostRecentAudioNotWhatQueuedWithoutIt)
{
    // With no editor the queue fills with loud audio and then drops the newest
    // records; an editor opening later shows none of that, only what follows.
    OstralTavikProcessor processor;
    runLoudTone (processor, 5000);

    OstralTavikEditor editor (processor);
    // Three chunks make exactly three records, so a filled count above 3 would mean that some of
    // the earlier tone had reached the display.
    juce::AudioBuffer<float> silence (2, 3 * OstralTavikProcessor::chunkSize);
    silence.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silence, midi);
    Access::tick (editor);

    const auto& view = Access::historyView (editor);
    ASSERT_EQ (view.getFilled(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_LT (view.pointAt (k).inputDb, -100.0f) << k;
}

TEST_F (EditorPolling, MetersAndThresholdFollowThePublishedValues)
{
    struct Case
    {
        float inputDb, outputDb, thresholdDb;
    };

    const Case cases[] = {
        { -12.5f, -3.25f, -30.0f },
        { -100.0f, -100.0f, 0.0f },
        { 2.0f, -48.0f, -40.0f },
    };

    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);

    for (const auto& c : cases)
    {
        // The levels are written straight into the processor and no block is processed, so nothing
        // overwrites them before the tick reads them. They must arrive unchanged, while the
        // threshold goes through a parameter and gets a small tolerance.
        processor.inputLevelDb = c.inputDb;
        processor.outputLevelDb = c.outputDb;
        setParameter (processor, ParameterIds::threshold, c.thresholdDb);

        Access::tick (editor);

        EXPECT_EQ (Access::inputMeter (editor).levelDb, c.inputDb);
        EXPECT_EQ (Access::outputMeter (editor).levelDb, c.outputDb);
        EXPECT_EQ (Access::vuArc (editor).levelDb, c.outputDb);
        EXPECT_NEAR (Access::historyView (editor).thresholdLineDb, c.thresholdDb, 1.0e-4f);
    }
}

TEST_F (EditorPolling, DetectorCaptionFollowsRmsAndRepaintsOnlyOnChange)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    auto& pill = Access::detectorButton (editor);
    int repaints = 0;
    // The pill takes ownership of the counter, which keeps writing to the local count until it is
    // removed.
    pill.setCachedComponentImage (new RepaintCounter (repaints));

    struct Step
    {
        float rms;
        const char* caption;
        bool repainted;
    };

    // The first step expects no repaint, so the pill has to open on PEAK already. The repeated RMS
    // step catches a tick that sets the caption again without need.
    const Step steps[] = {
        { 0.0f, "PEAK", false },
        { 1.0f, "RMS", true },
        { 1.0f, "RMS", false },
        { 0.0f, "PEAK", true },
    };

    for (const auto& step : steps)
    {
        setParameter (processor, ParameterIds::rms, step.rms);

        // Reset after the parameter change, so that only repaints caused by the tick are counted.
        repaints = 0;
        Access::tick (editor);

        EXPECT_EQ (pill.getToggleState(), step.rms > 0.5f);
        EXPECT_EQ (pill.getButtonText(), step.caption);
        EXPECT_EQ (repaints > 0, step.repainted) << step.caption << ", " << repaints << " repaints";
    }

    // The count is destroyed before the editor, so the counter has to go first, or a late repaint
    // would write to a dead variable.
    pill.setCachedComponentImage (nullptr);
}

TEST_F (EditorPolling, EveryControlFollowsItsParameterOnTheNextTickAndNotBefore)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);

    const auto knob = [] (size_t index) { return [index] (OstralTavikEditor& e) { return Access::knob (e, index).slider.getValue(); }; };
    // Takes a plain function pointer, which the captureless lambdas below convert to. Their
    // spelled-out return type brings different button classes to one signature and keeps them
    // returning references. On and off become 1.0 and 0.0, comparable with the parameter value.
    const auto toggle = [] (juce::Button& (*button) (OstralTavikEditor&))
    {
        return [button] (OstralTavikEditor& e) { return button (e).getToggleState() ? 1.0 : 0.0; };
    };

    const struct
    {
        const char* id;
        float value;
        std::function<double (OstralTavikEditor&)> shown;
    } controls[] = {
        { "threshold", -30.0f, knob (0) },
        { "ratio", 8.0f, knob (1) },
        { "attack", 25.0f, knob (2) },
        { "release", 800.0f, knob (3) },
        { "knee", 3.0f, knob (4) },
        { "makeup", 6.0f, knob (5) },
        { "mix", 50.0f, knob (6) },
        { "scHp", 120.0f, knob (7) },
        { "link", 40.0f, knob (8) },
        { "autoRelease", 1.0f, toggle ([] (OstralTavikEditor& e) -> juce::Button& { return Access::autoReleaseButton (e); }) },
        { "autoMakeup", 1.0f, toggle ([] (OstralTavikEditor& e) -> juce::Button& { return Access::autoGainButton (e); }) },
        { "rms", 1.0f, toggle ([] (OstralTavikEditor& e) -> juce::Button& { return Access::detectorButton (e); }) },
        { "outputTrim", -6.0f, [] (OstralTavikEditor& e) { return Access::outputTrimSlider (e).getValue(); } },
        { "bypass", 1.0f, toggle ([] (OstralTavikEditor& e) -> juce::Button& { return Access::bypassToggle (e); }) },
    };

    for (const auto& c : controls)
    {
        const auto before = c.shown (editor);
        // A target equal to the value already shown would let the test pass with a control that
        // never moves.
        ASSERT_NE (before, c.value) << c.id;

        // From the message thread, where the framework's attachments answered at once.
        setParameter (processor, c.id, c.value);
        EXPECT_EQ (c.shown (editor), before) << c.id;
    }

    // One tick has to bring over the changes to all fourteen parameters.
    Access::tick (editor);

    for (const auto& c : controls)
        EXPECT_NEAR (c.shown (editor), c.value, 1.0e-4) << c.id;
}
