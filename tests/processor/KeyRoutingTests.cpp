/*
 * Renders test signals through fully prepared processors and checks which signal steers the
 * compression: the main input or a separate key. A run builds a processor for one bus layout, lays
 * the key's channels behind the main ones in a single buffer, processes it in blocks and then
 * looks at the main channels or the drained history. Routing is mostly proved by bit-exact
 * comparison with a reference render from a fresh processor, so no detector state carries over
 * between the two. Where the key must cause ducking, levels in dB are compared instead.
 */
#include "processor/OstralTavikProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using TestAudio::processInBlocks;
    using TestAudio::setParameter;
    using Set = juce::AudioChannelSet;

    // Half a second at 48 kHz, or about 188 chunks of 128 samples. That is far below the 4095
    // records the history queue keeps before it drops new ones, so the last record drained really
    // is the end of the render.
    constexpr int length = 24000;

    /** A processor with the main buses carrying `main` and the side-chain `key`, prepared. */
    std::unique_ptr<OstralTavikProcessor> prepared (const Set& main, const Set& key, bool keyOn)
    {
        auto p = std::make_unique<OstralTavikProcessor>();
        auto layout = p->getBusesLayout();
        layout.inputBuses.getReference (0) = main;
        layout.outputBuses.getReference (0) = main;
        layout.inputBuses.getReference (OstralTavikProcessor::keyBus) = key;
        // This is EXPECT rather than ASSERT because a googletest ASSERT returns without a value,
        // which a function returning a pointer can't do.
        EXPECT_TRUE (p->setBusesLayout (layout));
        setParameter (*p, "threshold", -30.0f);
        setParameter (*p, "ratio", 8.0f);
        setParameter (*p, "keyInput", keyOn ? 1.0f : 0.0f);
        // Preparing comes last so that the layout is in place and the settings above start settled
        // instead of gliding in during the first blocks.
        p->prepareToPlay (48000.0, 512);
        return p;
    }

    /** The main channels followed by the key's, as a host hands them over. */
    juce::AudioBuffer<float> withKey (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& key)
    {
        // The constructor leaves the samples uninitialised and the length comes from the main
        // signal alone, so the key must be exactly as long: a shorter one leaves garbage at its
        // end, a longer one would be copied past the end.
        juce::AudioBuffer<float> buffer (main.getNumChannels() + key.getNumChannels(), main.getNumSamples());
        for (int c = 0; c < main.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, main, c, 0, main.getNumSamples());
        for (int c = 0; c < key.getNumChannels(); ++c)
            buffer.copyFrom (main.getNumChannels() + c, 0, key, c, 0, key.getNumSamples());
        return buffer;
    }

    // Compares bit patterns, so even 0.0 against -0.0 counts as a difference. The key's channels
    // lie beyond the given count and are left out; b needs at least as many samples as a.
    bool sameMainChannels (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
    {
        for (int c = 0; c < channels; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Pulls batches until one comes back empty. This empties the queue, so a second call returns
    // only what was recorded after the first.
    std::vector<HistoryPoint> history (OstralTavikProcessor& p)
    {
        std::vector<HistoryPoint> all;
        HistoryPoint points[OstralTavikProcessor::maxPullCount];
        for (int n; (n = p.pullHistory (points)) > 0;)
            all.insert (all.end(), points, points + n);
        return all;
    }
}

TEST (KeyRouting, theSwitchChoosesWhatDrivesTheDetector)
{
    // The reference: today's plug-in, no key bus, switch off.
    const auto source = TestAudio::programme (2, length, 48000.0, 4);
    auto reference = source;
    // The temporary processor lives until the end of this full expression, which covers the whole
    // render.
    processInBlocks (*prepared (Set::stereo(), Set::disabled(), false), reference, 512);

    const auto loudKey = TestAudio::programme (2, length, 48000.0, 11);
    struct Case { const char* name; Set key; bool keyOn; bool sameAsReference; };
    const Case cases[] = {
        { "switch off, a key routed: ignored", Set::stereo(), false, true },
        { "switch on, no key routed: the input drives", Set::disabled(), true, true },
        { "switch on, a key routed: the key drives", Set::stereo(), true, false },
    };

    for (const auto& c : cases)
    {
        auto p = prepared (Set::stereo(), c.key, c.keyOn);
        auto buffer = c.key.isDisabled() ? source : withKey (source, loudKey);
        processInBlocks (*p, buffer, 512);
        // Checked in both directions: the third case fails if the output equals the reference, so
        // a key that is silently ignored can't pass.
        EXPECT_EQ (sameMainChannels (buffer, reference, 2), c.sameAsReference) << c.name;
        EXPECT_EQ (p->isKeyConnected(), ! c.key.isDisabled()) << c.name;
    }
}

TEST (KeyRouting, aKeyIdenticalToTheInputRendersAsTheInputAtEveryLayout)
{
    struct Case { Set main, key; };
    const Case cases[] = { { Set::stereo(), Set::stereo() }, { Set::mono(), Set::mono() } };

    for (const auto& c : cases)
    {
        const auto channels = c.main.size();
        const auto source = TestAudio::programme (channels, length, 48000.0, 2);
        auto reference = source;
        processInBlocks (*prepared (c.main, Set::disabled(), false), reference, 512);

        // The reference is rendered in blocks of 512, so the 7-sample run also shows that finding
        // the key in the buffer doesn't depend on the block size.
        for (const int blockSize : { 7, 512 })
        {
            auto p = prepared (c.main, c.key, true);
            auto buffer = withKey (source, source);
            processInBlocks (*p, buffer, blockSize);
            EXPECT_TRUE (sameMainChannels (buffer, reference, channels)) << c.main.getDescription() << ", blocks of " << blockSize;
        }
    }
}

TEST (KeyRouting, theHistoryTraceShowsTheKeyWhileItDrives)
{
    // A quiet input keyed by a loud one: the trace reads the key's level, the input meter the input's.
    juce::AudioBuffer<float> quiet (2, length), loud (1, length);
    for (int i = 0; i < length; ++i)
    {
        const auto sine = (float) std::sin (6.283185307179586 * 220.0 * i / 48000.0);
        // A peak of 0.01 is -40 dBFS, 10 dB under the threshold; the key's 0.5 is about -6 dBFS,
        // 24 dB over it.
        quiet.setSample (0, i, 0.01f * sine);
        quiet.setSample (1, i, 0.01f * sine);
        loud.setSample (0, i, 0.5f * sine);
    }

    for (const bool keyOn : { false, true })
    {
        auto p = prepared (Set::stereo(), Set::mono(), keyOn);
        history (*p);
        auto buffer = withKey (quiet, loud);
        processInBlocks (*p, buffer, 512);

        const auto points = history (*p);
        ASSERT_FALSE (points.empty());
        EXPECT_NEAR (points.back().inputDb, keyOn ? -6.0f : -40.0f, 0.1f) << keyOn;
        EXPECT_NEAR (p->inputLevelDb.load(), -40.0f, 0.1f);
        // At a ratio of 8, 24 dB over the threshold calls for about 24 * 7/8 = 21 dB of reduction,
        // well past the 10 dB limit. With the switch off, the quiet input must stay under that
        // limit.
        EXPECT_EQ (points.back().reductionDb > 10.0f, keyOn);
    }
}

namespace
{
    /** A steady sine at the given peak on one channel. */
    void sine (juce::AudioBuffer<float>& buffer, int channel, float peak, double hz)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, peak * (float) std::sin (6.283185307179586 * hz * i / 48000.0));
    }

    /** Level of the last quarter of a channel, dBFS. */
    float tailDb (const juce::AudioBuffer<float>& buffer, int channel)
    {
        // For 24000 samples this reads 18000 to 23999, leaving the first 375 ms for the attack to
        // settle.
        const auto n = buffer.getNumSamples();
        return juce::Decibels::gainToDecibels (buffer.getMagnitude (channel, n - n / 4, n / 4));
    }
}

TEST (KeyRouting, aKeyLoudOnOneChannelDucksEveryLayoutAtEveryLink)
{
    // A quiet signal (-40 dBFS, below the -30 dB threshold on its own) under a
    // key loud on one channel only: the signal comes down, whatever the layout,
    // the loud channel or the link. A mono signal follows the louder key channel.
    for (const auto& main : { Set::mono(), Set::stereo() })
        for (const auto& key : { Set::mono(), Set::stereo() })
            for (const int loud : { 0, 1 })
                for (const float link : { 0.0f, 50.0f, 100.0f })
                {
                    // A mono key has no channel 1 to make loud.
                    if (key.size() == 1 && loud == 1)
                        continue;

                    SCOPED_TRACE (main.getDescription() + " signal, " + key.getDescription() + " key loud on channel "
                                  + juce::String (loud) + ", link " + juce::String (link));
                    auto p = prepared (main, key, true);
                    // The helper has already prepared the processor, so it is prepared again after
                    // this change to start with the link settled.
                    setParameter (*p, "link", link);
                    p->prepareToPlay (48000.0, 512);

                    juce::AudioBuffer<float> signal (main.size(), length), keyAudio (key.size(), length);
                    // Only the loud channel is written below; the other one of a stereo key has to
                    // be true silence.
                    keyAudio.clear();
                    for (int c = 0; c < main.size(); ++c)
                        sine (signal, c, 0.01f, 220.0);
                    sine (keyAudio, loud, 0.5f, 330.0);

                    auto buffer = withKey (signal, keyAudio);
                    processInBlocks (*p, buffer, 512);
                    history (*p);

                    // Each channel the key reaches, fully or through the link, comes down by more than 10 dB.
                    for (int c = 0; c < main.size(); ++c)
                    {
                        // The one combination left out is a stereo signal with a stereo key at
                        // link 0, on the channel opposite the loud one. It must stay near its
                        // original -40 dBFS, which proves the channels are independent there.
                        const auto reached = main.size() == 1 || key.size() == 1 || c == loud || link > 0.0f;
                        EXPECT_EQ (tailDb (buffer, c) < -50.0f, reached) << "channel " << c << ": " << tailDb (buffer, c) << " dBFS";
                    }
                }
}

TEST (KeyRouting, aNonFiniteKeySampleReadsAsSilence)
{
    // A steadily compressing key with one bad sample renders exactly as the key
    // with silence in its place: no jump, and the detector keeps its state.
    constexpr int bad = length / 2 + 17;

    for (const auto& main : { Set::mono(), Set::stereo() })
        for (const auto& key : { Set::mono(), Set::stereo() })
            for (const float sample : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN() })
            {
                SCOPED_TRACE (main.getDescription() + " signal, " + key.getDescription() + " key, " + juce::String (sample));
                juce::AudioBuffer<float> signal (main.size(), length), keyAudio (key.size(), length);
                for (int c = 0; c < main.size(); ++c)
                    sine (signal, c, 0.3f, 220.0);
                for (int c = 0; c < key.size(); ++c)
                    sine (keyAudio, c, 0.5f, 330.0);

                auto silenced = keyAudio;
                silenced.setSample (0, bad, 0.0f);
                auto damaged = keyAudio;
                // Sample 12017 falls inside a chunk, not on its edge, and after a quarter of a
                // second of steady compression. A detector reset would therefore show up in the
                // samples that follow.
                damaged.setSample (0, bad, sample);

                auto expected = withKey (signal, silenced);
                processInBlocks (*prepared (main, key, true), expected, 512);
                auto buffer = withKey (signal, damaged);
                processInBlocks (*prepared (main, key, true), buffer, 512);

                // The whole render is compared, before and after the bad sample, but only on the
                // main channels, since the two key channels differ by design.
                EXPECT_TRUE (sameMainChannels (buffer, expected, main.size()));
            }
}

TEST (KeyRouting, aBufferShortOfTheKeysChannelsLetsTheInputDrive)
{
    // Buses declaring a stereo key, a host passing fewer channels than main plus
    // key: no channel of the main signal is ever read as the key.
    for (const auto& main : { Set::mono(), Set::stereo() })
    {
        SCOPED_TRACE (main.getDescription());
        const auto source = TestAudio::programme (main.size(), length, 48000.0, 4);
        auto reference = source;
        // The switch is on here too, so the reference differs from the runs below only in having
        // no key bus.
        processInBlocks (*prepared (main, Set::disabled(), true), reference, 512);

        // A mono signal is tried with 1 and 2 channels, a stereo one with 2 and 3: none or just
        // one of the key's two. One more would complete the key and let it drive.
        for (int channels = main.size(); channels < main.size() + 2; ++channels)
        {
            juce::AudioBuffer<float> buffer (channels, length);
            buffer.clear();
            for (int c = 0; c < main.size(); ++c)
                buffer.copyFrom (c, 0, source, c, 0, length);
            // At a peak of 0.9 this channel is far above the threshold, so using it as half a key
            // would clearly change the output.
            if (channels > main.size())
                sine (buffer, main.size(), 0.9f, 100.0); // a loud partial key

            processInBlocks (*prepared (main, Set::stereo(), true), buffer, 512);
            EXPECT_TRUE (sameMainChannels (buffer, reference, main.size())) << channels << " channels";
        }
    }
}
