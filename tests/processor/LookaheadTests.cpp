/*
 * Checks the compressor's look-ahead through the processor's public calls: the latency it reports,
 * the delay it applies and the gain it puts on the audio. The usual route is that prepared()
 * builds a processor with a given look-ahead, a buffer is processed in place in blocks, and the
 * result is held against the input, shifted by delayed() or realigned by renderAligned(). Quiet
 * signals test the delay, where the output has to match bit for bit, and loud ones test the gain.
 * Each test makes its own processors, so no state passes between tests.
 */
#include "processor/OstralTavikProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>

namespace
{
    using TestAudio::processInBlocks;
    using TestAudio::setParameter;

    // The look-ahead time only decides between zero and the full 20 ms, so 0.1 ms and 20 ms give
    // the same answer: 882 samples at 44100 Hz, 960 at 48000 Hz.
    int expectedLatency (double fs, float lookaheadMs)
    {
        return lookaheadMs > 0.0f ? static_cast<int> (std::lround (0.02 * fs)) : 0;
    }

    // Only bus 0 is changed, input and output alike; other buses keep the layout the processor was
    // built with. The look-ahead is set before prepareToPlay, so the latency is in place when a
    // test reads it.
    std::unique_ptr<OstralTavikProcessor> prepared (double fs, float lookaheadMs, int channels = 2)
    {
        auto p = std::make_unique<OstralTavikProcessor>();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        auto layout = p->getBusesLayout();
        layout.inputBuses.getReference (0) = set;
        layout.outputBuses.getReference (0) = set;
        EXPECT_TRUE (p->setBusesLayout (layout));
        setParameter (*p, "lookahead", lookaheadMs);
        p->prepareToPlay (fs, 512);
        return p;
    }

    /** The input delayed by latency samples, silence before it. */
    juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& in, int latency)
    {
        juce::AudioBuffer<float> out (in.getNumChannels(), in.getNumSamples());
        out.clear();
        // The length stays that of the input, so its last latency samples fall off the end. If the
        // latency is as long as the buffer or longer, nothing is copied and the result is silence.
        for (int c = 0; c < in.getNumChannels(); ++c)
            if (in.getNumSamples() > latency)
                out.copyFrom (c, latency, in, c, 0, in.getNumSamples() - latency);
        return out;
    }

    // Compares bits, not values: +0.0 and -0.0 count as different. The shape is checked first
    // because memcmp reads the same number of floats from both buffers.
    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // The phase comes from the sample index alone, so two tones that differ only in amplitude stay
    // in step. The tests rely on this to splice a loud stretch into a quiet one without a phase
    // jump.
    juce::AudioBuffer<float> sine (int channels, int length, double fs, double hz, float amplitude)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / fs));
        return b;
    }

    /** The input through the prepared processor in blocks of 512, run on with silence for its
        latency; the output with the latency taken off, aligned with the input again. */
    juce::AudioBuffer<float> renderAligned (OstralTavikProcessor& p, const juce::AudioBuffer<float>& input)
    {
        // The processor must be prepared already, as its latency sets the buffer length. With 960
        // samples of latency, an input of 48000 needs 48960 processed, or its last 20 ms would
        // stay in the delay.
        const auto latency = p.getLatencySamples(), length = input.getNumSamples();
        juce::AudioBuffer<float> buffer (input.getNumChannels(), length + latency);
        buffer.clear();
        for (int c = 0; c < input.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, input, c, 0, length);
        processInBlocks (p, buffer, 512);

        juce::AudioBuffer<float> out (input.getNumChannels(), length);
        for (int c = 0; c < input.getNumChannels(); ++c)
            out.copyFrom (c, 0, buffer, c, latency, length);
        return out;
    }

    float peak (const juce::AudioBuffer<float>& b, int start, int length)
    {
        return b.getMagnitude (start, length);
    }

    double db (double x) { return 20.0 * std::log10 (x); }
}

TEST (Lookahead, reportsOneFixedLatencyAndDelaysEverythingByExactlyIt)
{
    // An impulse well under the threshold comes out untouched, exactly `latency` later,
    // processed or bypassed (by the Bypass switch or by the host's own bypass).
    for (const auto fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto ms : { 0.0f, 0.1f, 5.0f, 20.0f })
            for (const auto* bypass : { "none", "switch", "host" })
            {
                SCOPED_TRACE (juce::String (fs) + " Hz, " + juce::String (ms) + " ms, bypass " + bypass);
                auto p = prepared (fs, ms);
                const auto latency = expectedLatency (fs, ms);
                ASSERT_EQ (p->getLatencySamples(), latency);

                if (juce::String (bypass) == "switch")
                    setParameter (*p, "bypass", 1.0f);

                // Long enough for the bypass crossfade to have settled before the impulse.
                const auto at = (int) (0.05 * fs);
                // Room for the impulse to come out, and 64 samples more. At 48000 Hz with
                // look-ahead it goes in at 2400 and should appear at 3360, in a buffer of 3424.
                juce::AudioBuffer<float> buffer (2, at + latency + 64);
                buffer.clear();
                buffer.setSample (0, at, 0.01f);
                // The opposite sign tells the channels apart, so swapped or summed channels would
                // not match.
                buffer.setSample (1, at, -0.01f);
                const auto input = buffer;

                juce::MidiBuffer midi;
                for (int offset = 0; offset < buffer.getNumSamples(); offset += 512)
                {
                    // The view points into buffer and copies nothing, so each block's output lands
                    // where its input was. The min shortens the last block: 3424 samples make six
                    // blocks of 512 and one of 352.
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, offset,
                                                   std::min (512, buffer.getNumSamples() - offset));
                    if (juce::String (bypass) == "host")
                        p->processBlockBypassed (view, midi);
                    else
                        p->processBlock (view, midi);
                }

                EXPECT_TRUE (identical (buffer, delayed (input, latency)));
                EXPECT_EQ (p->getLatencySamples(), latency);
            }
}

TEST (Lookahead, theDryPathsNullAgainstTheDelayedInput)
{
    // Nothing reaches the threshold, so every mix and the bypass are the input itself, delayed.
    constexpr double fs = 48000.0;

    for (const auto channels : { 1, 2 })
        for (const auto mix : { 0.0f, 50.0f, 100.0f })
            for (const auto bypass : { false, true })
            {
                SCOPED_TRACE (juce::String (channels) + " channels, mix " + juce::String (mix) + (bypass ? ", bypassed" : ""));
                auto p = prepared (fs, 5.0f, channels);
                setParameter (*p, "threshold", 0.0f);
                setParameter (*p, "mix", mix);
                setParameter (*p, "bypass", bypass ? 1.0f : 0.0f);
                p->prepareToPlay (fs, 512);

                auto buffer = TestAudio::programme (channels, 24000, fs, 3);
                buffer.applyGain (0.05f);
                const auto input = buffer;
                processInBlocks (*p, buffer, 512);
                // At 50 percent mix this holds only if the dry and the processed signal have the
                // same delay. Half of each then adds up to the input again, while an offset of one
                // sample would show.
                EXPECT_TRUE (identical (buffer, delayed (input, p->getLatencySamples())));
            }
}

TEST (Lookahead, catchesTheTransientWithoutStartingEarlierThanTheLookahead)
{
    // -40 dBFS, then -6 dBFS: a step into heavy compression.
    constexpr double fs = 48000.0;
    // One period of 1 kHz is 48 samples here, so the step falls after 500 whole periods, on a zero
    // crossing. The level jumps but the waveform does not.
    constexpr int step = 24000, length = 48000;
    const auto quiet = sine (2, length, fs, 1000.0, 0.01f);
    const auto loud = sine (2, length, fs, 1000.0, 0.5f);
    juce::AudioBuffer<float> input (2, length);
    for (int c = 0; c < 2; ++c)
    {
        input.copyFrom (c, 0, quiet, c, 0, step);
        input.copyFrom (c, step, loud, c, step, length - step);
    }

    // overshootDb is how much louder the first millisecond after the step is than the settled
    // level. firstReduced is the first output sample that differs from the input, or length if
    // none does.
    struct Result { double overshootDb; int firstReduced; };
    const auto run = [&] (float ms)
    {
        auto p = prepared (fs, ms);
        setParameter (*p, "threshold", -30.0f);
        setParameter (*p, "ratio", 20.0f);
        setParameter (*p, "attack", 1.0f);
        p->prepareToPlay (fs, 512);
        const auto out = renderAligned (*p, input);

        // 48 samples are 1 ms and also one full period, so a peak is in there. The settled level
        // is taken 200 to 300 ms after the step.
        const auto firstMs = peak (out, step, 48);
        const auto settled = peak (out, step + 9600, 4800);
        auto firstReduced = length;
        // The scan ends at the first hit. The 1.0e-9 is for the zero crossings, where a purely
        // relative tolerance would shrink to nothing. Starting at 0 means that the quiet part has
        // to pass at unity gain too.
        for (int i = 0; i < length && firstReduced == length; ++i)
            if (std::abs (out.getSample (0, i) - input.getSample (0, i)) > 1.0e-6f * std::abs (input.getSample (0, i)) + 1.0e-9f)
                firstReduced = i;
        return Result { db (firstMs / settled), firstReduced };
    };

    const auto without = run (0.0f);
    const auto with = run (5.0f);
    std::cout << "[ figures  ] overshoot in the first ms: " << without.overshootDb << " dB without lookahead, "
              << with.overshootDb << " dB with 5 ms; reduction starts " << step - with.firstReduced << " samples early" << std::endl;
    EXPECT_GT (without.overshootDb, 6.0);
    EXPECT_LT (with.overshootDb, 1.0);
    // The lower limit catches the opposite error, a gain pulled down further at the step than it
    // settles to.
    EXPECT_GT (with.overshootDb, -1.0);
    // The reduction starts no earlier than 5 ms (240 samples) before the step.
    EXPECT_GE (with.firstReduced, step - 240);
    EXPECT_LT (with.firstReduced, step);
    EXPECT_GE (without.firstReduced, step);
}

TEST (Lookahead, aPeakInsideTheWindowHoldsTheGainUntilItHasPassed)
{
    // A 2 ms burst over a quiet bed, seen 20 ms ahead: the detector has long let go of
    // it when it plays, but the hold keeps the full reduction on it to its last sample.
    constexpr double fs = 48000.0;
    constexpr int at = 24000, burst = 96, length = 36000;
    auto input = sine (2, length, fs, 3000.0, 0.01f);
    const auto loud = sine (2, length, fs, 3000.0, 0.7f);
    for (int c = 0; c < 2; ++c)
        input.copyFrom (c, at, loud, c, at, burst);

    auto p = prepared (fs, 20.0f);
    setParameter (*p, "threshold", -30.0f);
    setParameter (*p, "ratio", 10.0f);
    // A hard knee makes the expected figure plain arithmetic: the burst is 26.9 dB over the
    // threshold, and 10:1 takes away nine tenths of that, 24.2 dB.
    setParameter (*p, "knee", 0.0f);
    setParameter (*p, "attack", 0.5f);
    setParameter (*p, "release", 20.0f);
    p->prepareToPlay (fs, 512);
    const auto out = renderAligned (*p, input);

    // Both peaks come from the same stretch. A period of 3 kHz is 16 samples, so the 24 used below
    // always contain a peak.
    const auto gainDb = [&] (int from, int count)
    {
        return db (peak (out, from, count) / peak (input, from, count));
    };
    // -3.1 dBFS into -30 dB at 10:1: 24.2 dB down, over the whole burst.
    EXPECT_NEAR (gainDb (at, 24), -24.2, 0.5);
    // A release that began while the burst was still playing would show here, as less reduction
    // than at its start.
    EXPECT_NEAR (gainDb (at + burst - 24, 24), -24.2, 0.5);
}

TEST (Lookahead, movingTheKnobWhilePlayingDoesNotClick)
{
    // A steady tone held down by the compressor: the look-ahead moves inside its
    // budget, and the output stays the delayed tone times one steady gain.
    constexpr double fs = 48000.0;
    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        auto p = prepared (fs, 5.0f, channels);
        setParameter (*p, "threshold", -30.0f);
        p->prepareToPlay (fs, 512);
        const auto latency = p->getLatencySamples();

        const auto input = sine (channels, 96000, fs, 440.0, 0.5f);
        auto buffer = input;
        juce::MidiBuffer midi;
        // No entry is 0, because that would take the latency away. The first move comes at block
        // 40, sample 20000, and takes entry 4, 20 ms; from there the list goes round every 60
        // blocks.
        const float moves[] { 5.0f, 20.0f, 0.1f, 12.0f, 20.0f, 0.1f };
        for (int offset = 0, block = 0; offset < buffer.getNumSamples(); offset += 500, ++block)
        {
            if (block >= 40 && block % 10 == 0)
                setParameter (*p, "lookahead", moves[(block / 10) % 6]);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, offset, 500);
            p->processBlock (view, midi);
        }

        EXPECT_EQ (p->getLatencySamples(), latency);
        // From a settled gain on, every sample is the delayed input times that gain.
        const auto gain = buffer.getSample (0, 19000) / input.getSample (0, 19000 - latency);
        // Makes sure the tone really is compressed. At unity gain the loop below could pass
        // however the look-ahead moved.
        ASSERT_LT (gain, 0.5f);
        for (int c = 0; c < channels; ++c)
            for (int i = 19000; i < 96000; ++i)
                ASSERT_NEAR (buffer.getSample (c, i), gain * input.getSample (c, i - latency), 2.0e-3f) << i;
    }
}

TEST (Lookahead, theRenderDoesNotDependOnTheHostBlockSize)
{
    constexpr double fs = 44100.0;
    for (const auto channels : { 1, 2 })
    {
        juce::AudioBuffer<float> reference;
        // 4096 comes first and becomes the reference; the empty buffer's zero length marks that
        // pass. Each size gets a new processor and the same programme, so the block size is the
        // only difference. 7 does not divide 20000, which leaves one sample over.
        for (const auto block : { 4096, 512, 7, 1 })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, blocks of " + juce::String (block));
            auto p = prepared (fs, 3.0f, channels);
            setParameter (*p, "threshold", -30.0f);
            setParameter (*p, "rms", 1.0f);
            p->prepareToPlay (fs, block);
            auto buffer = TestAudio::programme (channels, 20000, fs, 7);
            processInBlocks (*p, buffer, block);

            if (reference.getNumSamples() == 0)
                reference = buffer;
            else
                EXPECT_TRUE (identical (buffer, reference));
        }
    }
}

TEST (Lookahead, aStateReopensWithTheLatencyItWasSavedWith)
{
    juce::MemoryBlock saved;
    {
        auto p = prepared (48000.0, 7.5f);
        p->getStateInformation (saved);
    }

    // Restored before prepare, and after it (Ardour prepares first): the same latency.
    OstralTavikProcessor before;
    before.setStateInformation (saved.getData(), (int) saved.getSize());
    before.prepareToPlay (96000.0, 512);
    // The state was saved at 48000 Hz. The time in ms is kept and the samples follow the new rate,
    // so this is 1920 and not 960.
    EXPECT_EQ (before.getLatencySamples(), 1920);
    EXPECT_FLOAT_EQ (before.apvts.getRawParameterValue ("lookahead")->load(), 7.5f);

    OstralTavikProcessor after;
    after.prepareToPlay (96000.0, 512);
    // The default look-ahead is 0, so the 1920 below can come only from the restored state,
    // without another prepareToPlay.
    ASSERT_EQ (after.getLatencySamples(), 0);
    after.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (after.getLatencySamples(), 1920);

    // And the audio follows what the host is told from the next block on.
    juce::AudioBuffer<float> impulse (2, 4096);
    impulse.clear();
    impulse.setSample (0, 10, 0.01f);
    processInBlocks (after, impulse, 512);
    EXPECT_FLOAT_EQ (impulse.getSample (0, 10 + 1920), 0.01f);

    // A state from before the look-ahead existed has it at 0: no latency.
    OstralTavikProcessor old;
    old.prepareToPlay (48000.0, 512);
    // Moved away from 0 first, so that the missing value has to be put back to its default. A
    // parameter simply left alone would keep 5 ms and fail.
    setParameter (old, "lookahead", 5.0f);
    ASSERT_EQ (old.getLatencySamples(), 960);
    juce::MemoryBlock withoutLookahead;
    {
        OstralTavikProcessor source;
        source.getStateInformation (withoutLookahead);
        auto xml = OstralTavikProcessor::getXmlFromBinary (withoutLookahead.getData(), (int) withoutLookahead.getSize());
        ASSERT_NE (xml, nullptr);
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == "lookahead")
            {
                // The true deletes the child as well, so the loop has to stop here: the iterator
                // would otherwise go on from a freed element.
                xml->removeChildElement (child, true);
                break;
            }
        withoutLookahead.reset();
        OstralTavikProcessor::copyXmlToBinary (*xml, withoutLookahead);
    }
    old.setStateInformation (withoutLookahead.getData(), (int) withoutLookahead.getSize());
    EXPECT_EQ (old.apvts.getRawParameterValue ("lookahead")->load(), 0.0f);
    EXPECT_EQ (old.getLatencySamples(), 0);
}

TEST (Lookahead, aStopLeavesNoStaleAudioAndPresetsNeverTouchTheLatency)
{
    auto p = prepared (48000.0, 5.0f);
    auto loud = TestAudio::programme (2, 4000, 48000.0, 2);
    processInBlocks (*p, loud, 512);

    // The end of the loud audio is still inside the 960 samples of delay at this point. The check
    // asks for exactly 0.0, so even a faint remainder would fail.
    p->reset();
    juce::AudioBuffer<float> silence (2, 4000);
    silence.clear();
    processInBlocks (*p, silence, 512);
    EXPECT_EQ (silence.getMagnitude (0, 4000), 0.0f);

    for (int program = 0; program < p->getNumPrograms(); ++program)
    {
        p->setCurrentProgram (program);
        EXPECT_EQ (p->getLatencySamples(), 960) << p->getProgramName (program);
        EXPECT_FLOAT_EQ (p->apvts.getRawParameterValue ("lookahead")->load(), 5.0f);
    }
}

TEST (Lookahead, theKeyIsReadByTheDetectorLikeTheInput)
{
    // A key identical to the input renders what the input alone renders, mono and stereo.
    constexpr double fs = 48000.0;
    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        const auto make = [&] (bool keyed)
        {
            auto p = std::make_unique<OstralTavikProcessor>();
            auto layout = p->getBusesLayout();
            layout.inputBuses.getReference (0) = set;
            layout.outputBuses.getReference (0) = set;
            // The key bus has to be part of the same layout request, which prepared() does not
            // offer. When it is disabled it adds no channels, so the plain processor takes a
            // buffer of just the main ones.
            layout.inputBuses.getReference (OstralTavikProcessor::keyBus) = keyed ? set : juce::AudioChannelSet::disabled();
            EXPECT_TRUE (p->setBusesLayout (layout));
            setParameter (*p, "lookahead", 4.0f);
            setParameter (*p, "threshold", -30.0f);
            setParameter (*p, "keyInput", keyed ? 1.0f : 0.0f);
            p->prepareToPlay (fs, 512);
            return p;
        };

        const auto input = TestAudio::programme (channels, 24000, fs, 4);
        auto plain = input;
        processInBlocks (*make (false), plain, 512);

        // Main channels first, then the key's: in stereo, 0 and 1 are the input, 2 and 3 the key.
        // Only the main ones come back as output, so only they are compared.
        juce::AudioBuffer<float> keyed (2 * channels, 24000);
        for (int c = 0; c < channels; ++c)
        {
            keyed.copyFrom (c, 0, input, c, 0, 24000);
            keyed.copyFrom (channels + c, 0, input, c, 0, 24000);
        }
        processInBlocks (*make (true), keyed, 512);

        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (std::memcmp (keyed.getReadPointer (c), plain.getReadPointer (c), sizeof (float) * 24000), 0);
        // Two silent renders would be equal as well, so the output must hold something.
        EXPECT_GT (plain.getMagnitude (0, 24000), 0.0f);
    }
}
