#include "processor/OstralTavikProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using TestAudio::processInBlocks;
    using TestAudio::setParameter;
    using Set = juce::AudioChannelSet;

    constexpr int length = 24000;

    /** A processor with the main buses carrying `main` and the side-chain `key`, prepared. */
    std::unique_ptr<OstralTavikProcessor> prepared (const Set& main, const Set& key, bool keyOn)
    {
        auto p = std::make_unique<OstralTavikProcessor>();
        auto layout = p->getBusesLayout();
        layout.inputBuses.getReference (0) = main;
        layout.outputBuses.getReference (0) = main;
        layout.inputBuses.getReference (OstralTavikProcessor::keyBus) = key;
        EXPECT_TRUE (p->setBusesLayout (layout));
        setParameter (*p, "threshold", -30.0f);
        setParameter (*p, "ratio", 8.0f);
        setParameter (*p, "keyInput", keyOn ? 1.0f : 0.0f);
        p->prepareToPlay (48000.0, 512);
        return p;
    }

    /** The main channels followed by the key's, as a host hands them over. */
    juce::AudioBuffer<float> withKey (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& key)
    {
        juce::AudioBuffer<float> buffer (main.getNumChannels() + key.getNumChannels(), main.getNumSamples());
        for (int c = 0; c < main.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, main, c, 0, main.getNumSamples());
        for (int c = 0; c < key.getNumChannels(); ++c)
            buffer.copyFrom (main.getNumChannels() + c, 0, key, c, 0, key.getNumSamples());
        return buffer;
    }

    bool sameMainChannels (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
    {
        for (int c = 0; c < channels; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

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
        EXPECT_EQ (points.back().reductionDb > 10.0f, keyOn);
    }
}
