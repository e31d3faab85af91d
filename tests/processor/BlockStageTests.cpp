#include "processor/OstralTavikProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

namespace
{
    using TestAudio::processInBlocks;
    using TestAudio::setParameter;

    juce::AudioBuffer<float> programmeBuffer (int channels, int length, double fs = 48000.0)
    {
        return TestAudio::programme (channels, length, fs, 1);
    }

    int drainHistory (OstralTavikProcessor& p, std::vector<HistoryPoint>* into = nullptr)
    {
        HistoryPoint points[OstralTavikProcessor::maxPullCount];
        int total = 0;
        for (int n; (n = p.pullHistory (points)) > 0;)
        {
            total += n;
            if (into != nullptr)
                into->insert (into->end(), points, points + n);
        }
        return total;
    }
}

TEST (BlockStage, outputDoesNotDependOnHostBlockSize)
{
    // Settings made before prepare start settled. Settings moved after it glide from the
    // first block on, through a silent start (where the chunks skip the kernel) into the
    // programme: however the blocks cut the chunks, every sample must be the same.
    for (const bool gliding : { false, true })
    {
        auto source = programmeBuffer (2, 20000);
        if (gliding)
            for (int c = 0; c < 2; ++c)
                source.clear (c, 0, 3000);

        juce::AudioBuffer<float> reference;

        for (const int blockSize : { 128, 1, 7, 129, 512, 4096 })
        {
            OstralTavikProcessor p;
            setParameter (p, "rms", 1.0f);
            setParameter (p, "outputTrim", -3.0f);
            p.prepareToPlay (48000.0, blockSize);

            if (gliding)
                for (const auto& [id, value] : { std::pair { "threshold", -30.0f }, { "knee", 2.0f }, { "ratio", 8.0f },
                                                 { "link", 40.0f }, { "makeup", 4.0f }, { "mix", 80.0f },
                                                 { "outputTrim", 2.0f } })
                    setParameter (p, id, value);

            auto buffer = source;
            processInBlocks (p, buffer, blockSize);

            if (blockSize == 128)
            {
                reference = buffer;
                continue;
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_EQ (buffer.getSample (c, i), reference.getSample (c, i))
                        << (gliding ? "gliding, " : "") << "block " << blockSize << " sample " << i;
        }
    }
}

TEST (BlockStage, oneRecordPerChunk)
{
    OstralTavikProcessor p;
    p.prepareToPlay (48000.0, 1000);
    auto buffer = programmeBuffer (2, 1000);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (drainHistory (p), 8); // seven chunks of 128 and one of 104
}

TEST (BlockStage, bypassReachesTheDryInputBitExactly)
{
    constexpr double fs = 44100.0;
    OstralTavikProcessor p;
    setParameter (p, "threshold", -40.0f);
    setParameter (p, "outputTrim", 6.0f);
    p.prepareToPlay (fs, 512);

    auto warmup = programmeBuffer (2, 4096, fs);
    processInBlocks (p, warmup, 512);

    setParameter (p, "bypass", 1.0f);
    const auto source = programmeBuffer (2, 4096, fs);
    auto buffer = source;
    processInBlocks (p, buffer, 512);

    const auto rampSamples = static_cast<int> (std::floor (0.02 * fs));
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NE (buffer.getSample (c, rampSamples / 2), source.getSample (c, rampSamples / 2));
        for (int i = rampSamples; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (c, i), source.getSample (c, i)) << i;
    }

    // While bypassed the history still reports what the core computes.
    std::vector<HistoryPoint> history;
    drainHistory (p, &history);
    EXPECT_GT (history.back().reductionDb, 1.0f);
}

TEST (BlockStage, outputTrimScalesAndGlides)
{
    OstralTavikProcessor p;
    setParameter (p, "mix", 0.0f); // dry path, so only the trim acts
    setParameter (p, "outputTrim", -24.0f);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (1, 256);
    buffer.clear();
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.5f * 0.0631f, 1.0e-4f); // no ramp after prepare

    // A change glides linearly over 50 ms (2400 samples at 48 kHz).
    setParameter (p, "outputTrim", 0.0f);
    juce::AudioBuffer<float> ramp (1, 2400);
    for (int i = 0; i < 2400; ++i)
        ramp.setSample (0, i, 0.5f);
    p.processBlock (ramp, midi);
    const auto from = 0.5f * juce::Decibels::decibelsToGain (-24.0f);
    EXPECT_NEAR (ramp.getSample (0, 1199), from + (0.5f - from) * 1200.0f / 2400.0f, 1.0e-4f);
    EXPECT_NEAR (ramp.getSample (0, 2399), 0.5f, 1.0e-6f);
}

TEST (BlockStage, silencePublishesFloorLevels)
{
    OstralTavikProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_EQ (p.inputLevelDb.load(), -100.0f);
    EXPECT_EQ (p.outputLevelDb.load(), -100.0f);
    std::vector<HistoryPoint> history;
    ASSERT_EQ (drainHistory (p, &history), 4);
    EXPECT_NEAR (history[0].inputDb, -180.0f, 0.01f);
    EXPECT_EQ (history[0].reductionDb, 0.0f);
}

TEST (BlockStage, levelsMeasureBlockPeaksBeforeAndAfter)
{
    OstralTavikProcessor p;
    setParameter (p, "threshold", -40.0f);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (1, 4800); // one channel: processed as mono
    for (int i = 0; i < 4800; ++i)
        buffer.setSample (0, i, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_NEAR (p.outputLevelDb.load(), -6.0206f, 0.1f); // the first samples pass before the attack acts

    for (int i = 0; i < 4800; ++i)
        buffer.setSample (0, i, 0.5f);
    p.processBlock (buffer, midi);
    EXPECT_NEAR (p.inputLevelDb.load(), -6.0206f, 1.0e-3f);
    EXPECT_LT (p.outputLevelDb.load(), -20.0f);
}

TEST (BlockStage, outputLevelIsThePeakOfWhatWasWritten)
{
    // The output meter must read the written block's magnitude exactly, however the block
    // is cut into chunks, whatever trim and crossfade do, and with non-finite samples in it.
    struct Case { const char* what; int channels, blockSize; float trimDb; bool bypassFlip; float poison; };
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] { { "stereo", 2, 512, 0.0f, false, 0.0f },     { "short blocks", 2, 100, 0.0f, false, 0.0f },
                         { "one sample", 2, 1, 0.0f, false, 0.0f },   { "odd chunks", 2, 129, -7.5f, false, 0.0f },
                         { "mono", 1, 7, 3.0f, false, 0.0f },         { "bypass", 2, 333, 0.0f, true, 0.0f },
                         { "NaN", 2, 100, -2.0f, false, nan },        { "infinity", 1, 512, 0.0f, false, -inf } };

    for (const auto& c : cases)
    {
        OstralTavikProcessor p;
        setParameter (p, "threshold", -30.0f);
        setParameter (p, "makeup", 12.0f);
        setParameter (p, "outputTrim", c.trimDb);
        p.prepareToPlay (48000.0, c.blockSize);
        auto source = programmeBuffer (c.channels, 24000);
        juce::MidiBuffer midi;
        int blocks = 0;

        for (int offset = 0; offset + c.blockSize <= source.getNumSamples(); offset += c.blockSize, ++blocks)
        {
            if (blocks == 40)
                setParameter (p, "outputTrim", c.trimDb + 1.0f); // a ramp, then settled again
            if (c.bypassFlip && blocks % 30 == 0)
                setParameter (p, "bypass", (blocks / 30) % 2 == 0 ? 1.0f : 0.0f);

            juce::AudioBuffer<float> block (source.getArrayOfWritePointers(), c.channels, offset, c.blockSize);
            if (! juce::exactlyEqual (c.poison, 0.0f) && blocks % 25 == 10)
                block.setSample (0, c.blockSize / 2, c.poison);

            p.processBlock (block, midi);
            const auto expected = juce::Decibels::gainToDecibels (block.getMagnitude (0, c.blockSize));
            const auto shown = p.outputLevelDb.load();
            ASSERT_TRUE (std::memcmp (&shown, &expected, sizeof shown) == 0)
                << c.what << ", block " << blocks << ": " << shown << " dB against " << expected;
        }
    }
}

TEST (BlockStage, emptyBlocksTouchNothing)
{
    OstralTavikProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.inputLevelDb = 3.0f;
    juce::AudioBuffer<float> none (2, 0), noChannels (0, 64);
    juce::MidiBuffer midi;
    p.processBlock (none, midi);
    p.processBlock (noChannels, midi);
    EXPECT_EQ (p.inputLevelDb.load(), 3.0f);
    EXPECT_EQ (drainHistory (p), 0);
}

TEST (BlockStage, historyQueuePullsInBatchesAndDropsWhenFull)
{
    OstralTavikProcessor p;
    p.prepareToPlay (48000.0, 128);
    HistoryPoint points[256];
    EXPECT_EQ (p.pullHistory (points), 0);

    juce::AudioBuffer<float> buffer (2, 600 * 128);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.pullHistory (points), 256);
    EXPECT_EQ (p.pullHistory (points), 256);
    EXPECT_EQ (p.pullHistory (points), 88);
    EXPECT_EQ (p.pullHistory (points), 0);

    // 5000 chunks with nobody draining: the oldest 4095 are kept in order.
    auto ramp = programmeBuffer (2, 5000 * 128);
    for (int i = 0; i < 5000; ++i)
        ramp.applyGain (i * 128, 128, 1.0f + (float) i * 1.0e-3f);
    p.processBlock (ramp, midi);
    std::vector<HistoryPoint> history;
    EXPECT_EQ (drainHistory (p, &history), 4095);
}

TEST (BlockStage, prepareAgainLeavesNoGlideAndAnEmptyQueue)
{
    OstralTavikProcessor p;
    p.prepareToPlay (44100.0, 512);
    auto buffer = programmeBuffer (2, 2048);
    processInBlocks (p, buffer, 512);

    setParameter (p, "outputTrim", -12.0f);
    setParameter (p, "bypass", 1.0f);
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (drainHistory (p), 0);

    juce::AudioBuffer<float> ones (2, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ones.setSample (c, i, 0.25f);
    juce::MidiBuffer midi;
    p.processBlock (ones, midi);
    EXPECT_EQ (ones.getSample (0, 0), 0.25f); // bypassed from the first sample
}

TEST (BlockStage, prepareSkipsOnlyWhatWasQueuedBeforeIt)
{
    // The reader sees the skip at its next pull, after audio has resumed: the
    // records queued since the prepare are the ones it gets.
    OstralTavikProcessor p;
    p.prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;
    auto loud = programmeBuffer (2, 300 * 128);
    p.processBlock (loud, midi);
    HistoryPoint points[OstralTavikProcessor::maxPullCount];
    ASSERT_EQ (p.pullHistory (points), OstralTavikProcessor::maxPullCount); // 44 left queued

    p.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> silence (2, 7 * 128);
    silence.clear();
    p.processBlock (silence, midi);

    std::vector<HistoryPoint> after;
    EXPECT_EQ (drainHistory (p, &after), 7);
    for (const auto& point : after)
        EXPECT_EQ (point.reductionDb, 0.0f);

    // A queue left full by a long time without a reader is skipped whole: none
    // of its old records come out, and the audio after the skip does.
    loud = programmeBuffer (2, 5000 * 128);
    p.processBlock (loud, midi);
    p.prepareToPlay (48000.0, 128);
    EXPECT_EQ (drainHistory (p), 0);
    p.processBlock (silence, midi);
    EXPECT_EQ (drainHistory (p), 7);
}

TEST (BlockStage, finiteInputMatchesTheBareEngineBitForBit)
{
    // Trim at 0 dB and no bypass leave the engine's output untouched, so the
    // block stage (with its recovery check) must equal the engine run alone.
    const auto source = programmeBuffer (2, 48000);
    OstralTavikProcessor p;
    setParameter (p, "scHp", 150.0f);
    setParameter (p, "autoRelease", 1.0f);
    p.prepareToPlay (48000.0, 512);
    auto viaProcessor = source;
    processInBlocks (p, viaProcessor, 512);

    CompressorCore core;
    core.prepare (48000.0, p.readSettings());
    auto bare = source;
    for (int offset = 0; offset < 48000; offset += 128)
        core.process (bare.getWritePointer (0) + offset, bare.getWritePointer (1) + offset, 128);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i)
            ASSERT_EQ (viaProcessor.getSample (c, i), bare.getSample (c, i)) << i;
}

TEST (BlockStage, recoversFromNonFiniteInputByTheNextChunk)
{
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() })
    {
        for (const bool rms : { false, true })
        {
            OstralTavikProcessor p;
            setParameter (p, "rms", rms ? 1.0f : 0.0f);
            setParameter (p, "scHp", 100.0f);
            p.prepareToPlay (48000.0, 512);
            auto buffer = programmeBuffer (2, 512);
            buffer.setSample (0, 130, poison); // inside the second chunk
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 256; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << poison << " rms " << rms << " at " << i;

            auto next = programmeBuffer (2, 4096);
            processInBlocks (p, next, 512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4096; ++i)
                    ASSERT_TRUE (std::isfinite (next.getSample (c, i)));
            EXPECT_LT (next.getMagnitude (0, 4096), 4.0f); // and it still compresses sanely
        }
    }
}

// One infinite input sample once let the compressor go: the detector jumped
// past the finite range, the reset that followed cleared the reduction, and the
// output came out about 12 dB louder for tens of milliseconds.
TEST (BlockStage, aNonFiniteInputSampleLeavesTheDetectorAsSilenceWould)
{
    constexpr int length = 9600, bad = 4800 + 17;
    const auto inf = std::numeric_limits<float>::infinity();

    for (const int channels : { 1, 2 })
        for (const bool rms : { false, true })
            for (const float hp : { 20.0f, 100.0f })
                for (const float sample : { inf, -inf, std::numeric_limits<float>::quiet_NaN() })
                {
                    SCOPED_TRACE (juce::String (channels) + " channels, rms " + juce::String ((int) rms) + ", hp "
                                  + juce::String (hp) + ", " + juce::String (sample));
                    const auto render = [&] (float at)
                    {
                        OstralTavikProcessor p;
                        setParameter (p, "rms", rms ? 1.0f : 0.0f);
                        setParameter (p, "scHp", hp);
                        setParameter (p, "threshold", -30.0f);
                        p.prepareToPlay (48000.0, 512);
                        auto buffer = programmeBuffer (channels, length);
                        buffer.setSample (0, bad, at);
                        processInBlocks (p, buffer, 512);
                        return buffer;
                    };
                    const auto expected = render (0.0f);
                    const auto damaged = render (sample);

                    // The sample itself still passes as it came; every other one is as with silence there.
                    EXPECT_FALSE (std::isfinite (damaged.getSample (0, bad)));
                    for (int c = 0; c < channels; ++c)
                    {
                        for (int i = 0; i < length; ++i)
                        {
                            if (c != 0 || i != bad)
                            {
                                ASSERT_EQ (damaged.getSample (c, i), expected.getSample (c, i)) << "channel " << c << " at " << i;
                            }
                        }
                    }
                }
}

// A trim ramp while the crossfade rests fully processed must not read dry
// samples left over from an earlier, bypassed block (found by fuzzing: a
// bypassed non-finite block, then a trim change, gave non-finite output).
TEST (BlockStage, trimRampAfterBypassedNonFiniteInputStaysFinite)
{
    OstralTavikProcessor p;
    setParameter (p, "bypass", 1.0f);
    p.prepareToPlay (48000.0, 128);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> poisoned (2, 128);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (poisoned.getWritePointer (c), std::numeric_limits<float>::quiet_NaN(), 128);
    p.processBlock (poisoned, midi);

    // Leave bypass in one-sample blocks, so each chunk refreshes one dry sample only.
    setParameter (p, "bypass", 0.0f);
    for (int i = 0; i < 48000 / 50 + 2; ++i)
    {
        juce::AudioBuffer<float> one (2, 1);
        one.clear();
        p.processBlock (one, midi);
    }

    setParameter (p, "outputTrim", -6.0f);
    auto buffer = programmeBuffer (2, 128);
    p.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "channel " << c << " sample " << i;
}

#if JUCE_INTEL
TEST (BlockStage, flushesDenormalsAndLeavesTheHostsModeAsItFoundIt)
{
    // Denormal input is read as zero and comes out as zero, whether or not the host has
    // already set flush-to-zero; the host's own mode is back as it was after the block.
    const auto hostMode = _mm_getcsr();

    for (const bool hostFlushes : { false, true })
    {
        const auto before = hostFlushes ? (hostMode | 0x8040u) : (hostMode & ~0x8040u);
        _mm_setcsr (before);

        OstralTavikProcessor p;
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0e-39f, 256);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        const auto after = _mm_getcsr();
        _mm_setcsr (hostMode);

        EXPECT_EQ (after, before) << "host flushes: " << hostFlushes;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << "host flushes: " << hostFlushes << " at " << i;
    }
}
#endif
