// The plug-in on a real-time thread: loaded and prepared by JUCE's VST3 host,
// then driven through IAudioProcessor::process from a thread of our own, with
// every heap call and every lock, wait or blocking system call made there counted.
// The LV2 build goes through the same, instantiated by a lilv host and run().

#include "host/HostedPlugin.h"
#include "host/lv2/Lv2Host.h"
#include "realtime/AudioThreadGuard.h"
#include "realtime/RawProcessCall.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
    /** The framework's VST3 parameter ID of one of our parameters. */
    Steinberg::Vst::ParamID idOf (const char* name)
    {
        juce::uint32 h = 0;
        for (auto* c = name; *c != 0; ++c)
            h = h * 31u + (juce::uint32) *c;
        return h & 0x7fffffffu;
    }

    const Steinberg::Vst::ParamID hostBypass = 0x62797073; // "byps", the wrapper's own

    struct GuardedRun
    {
        AudioThreadGuard::Counts counts;
        std::string offender, mutexCaller;
        int blocks = 0;
    };

    /** Runs `body` on a fresh thread with counting on around it only. */
    template <typename Body>
    GuardedRun onAudioThread (Body&& body)
    {
        GuardedRun run;
        std::thread audio ([&]
        {
            AudioThreadGuard::begin();
            run.blocks = body();
            run.counts = AudioThreadGuard::end();
            run.offender = std::string (AudioThreadGuard::firstOffender()) + " from " + AudioThreadGuard::firstOffenderCaller();
            run.mutexCaller = AudioThreadGuard::firstMutexCaller();
        });
        audio.join();
        return run;
    }

    /** What a real-time thread may see: no allocation, no free, no wait, sleep
        or I/O, and no lock that had to wait. The framework's VST3 wrapper takes
        the processor's callback lock once per block and each changed parameter's
        listener lock; nothing else holds them while audio runs, so they are
        counted and shown but allowed as long as they never wait. */
    testing::AssertionResult isRealtimeSafe (const GuardedRun& run)
    {
        const auto& c = run.counts;

        if (c.allocations == 0 && c.frees == 0 && c.blockingCalls == 0 && c.contendedLocks == 0)
            return testing::AssertionSuccess();

        return testing::AssertionFailure()
               << c.allocations << " allocations, " << c.frees << " frees, " << c.blockingCalls
               << " blocking calls (the first: " << run.offender << "), " << c.mutexLocks << " mutex locks on "
               << c.distinctMutexes << " mutexes in " << run.blocks << " blocks (" << c.contendedLocks
               << " waited; first from " << run.mutexCaller << ")";
    }

    juce::AudioChannelSet channelSet (int channels)
    {
        return channels == 2 ? juce::AudioChannelSet::stereo()
               : channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled();
    }

    void setLayout (juce::AudioPluginInstance& plugin, int channels, int keyChannels = 0)
    {
        ASSERT_TRUE (plugin.setBusesLayout (PluginLoading::layoutWith (plugin, channelSet (channels), channelSet (keyChannels))));
    }

    /** The input, and for a routed key a louder copy of it, sample-reversed so that it differs. */
    void fill (RawProcessCall& call, const juce::AudioBuffer<float>& source, int offset, int numSamples, int keyChannels = 0)
    {
        for (int c = 0; c < source.getNumChannels(); ++c)
            std::copy_n (source.getReadPointer (c, offset), numSamples, call.input (c));

        for (int c = 0; c < keyChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                call.key (c)[i] = 2.0f * source.getSample (c % source.getNumChannels(), offset + numSamples - 1 - i);
    }

    /** Every switch combination (the five switches and the host's bypass), each
        for three blocks with the continuous parameters moving every block. */
    int exerciseAllCombinations (RawProcessCall& call, const juce::AudioBuffer<float>& source, int blockSize,
                                 int keyChannels = 0)
    {
        int blocks = 0;

        for (int combo = 0; combo < 64; ++combo)
        {
            for (int b = 0; b < 3; ++b, ++blocks)
            {
                const auto t = (double) ((blocks * 7) % 20) / 20.0;
                call.setParameter (idOf ("autoRelease"), (combo & 1) != 0 ? 1.0 : 0.0);
                call.setParameter (idOf ("autoMakeup"), (combo & 2) != 0 ? 1.0 : 0.0);
                call.setParameter (idOf ("rms"), (combo & 4) != 0 ? 1.0 : 0.0);
                call.setParameter (idOf ("bypass"), (combo & 8) != 0 ? 1.0 : 0.0);
                call.setParameter (hostBypass, (combo & 16) != 0 ? 1.0 : 0.0);
                call.setParameter (idOf ("keyInput"), (combo & 32) != 0 ? 1.0 : 0.0);
                call.setParameter (idOf ("threshold"), t);
                call.setParameter (idOf ("ratio"), 1.0 - t);
                call.setParameter (idOf ("knee"), t * 0.5);
                call.setParameter (idOf ("mix"), 0.5 + t * 0.5);
                call.setParameter (idOf ("scHp"), b == 1 ? 0.6 : 0.0);
                call.setParameter (idOf ("link"), t);
                call.setParameter (idOf ("outputTrim"), t);

                fill (call, source, (blocks * blockSize) % (source.getNumSamples() - blockSize), blockSize, keyChannels);
                call.process (blockSize);
            }
        }

        return blocks;
    }

    juce::AudioBuffer<float> programme (int channels, int length, double sampleRate)
    {
        return TestAudio::programme (channels, length, sampleRate, 3);
    }
}

TEST (RealtimeGuard, countsWhatTheAudioThreadMustNotDo)
{
    // The guard itself: an allocation, a free and a lock on the counted thread
    // are seen; the same calls on another thread are not.
    const auto run = onAudioThread ([&]
    {
        auto* volatile leak = new int (3);
        delete leak;
        std::mutex m;
        m.lock();
        m.unlock();
        return 0;
    });
    EXPECT_EQ (run.counts.allocations, 1u);
    EXPECT_EQ (run.counts.frees, 1u);
    EXPECT_EQ (run.counts.mutexLocks, 1u);
    EXPECT_FALSE (isRealtimeSafe (run));

    // A lock that has to wait is caught as well.
    std::mutex held;
    held.lock();
    const auto waiting = onAudioThread ([&]
    {
        std::thread release ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); held.unlock(); });
        AudioThreadGuard::end();
        release.detach();
        AudioThreadGuard::begin();
        held.lock();
        held.unlock();
        return 0;
    });
    EXPECT_EQ (waiting.counts.contendedLocks, 1u);
    EXPECT_FALSE (isRealtimeSafe (waiting));

    const auto quiet = onAudioThread ([&]
    {
        std::thread other ([] { auto* volatile elsewhere = new int (4); delete elsewhere; });
        AudioThreadGuard::end();
        other.join();
        AudioThreadGuard::begin();
        return 0;
    });
    EXPECT_TRUE (isRealtimeSafe (quiet));
}

TEST (RealtimeGuard, processNeverAllocatesLocksOrWaits)
{
    // Main channels and key channels: the side-chain off, or routed mono or stereo.
    const std::pair<int, int> layouts[] = { { 1, 0 }, { 2, 0 }, { 2, 2 }, { 1, 2 }, { 2, 1 } };

    for (const auto& [channels, keyChannels] : layouts)
    {
        auto plugin = HostedPlugin::load();
        ASSERT_NE (plugin, nullptr);
        setLayout (*plugin, channels, keyChannels);

        for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const auto source = programme (channels, 16384, sampleRate);

            for (const int blockSize : { 1, 7, 128, 129, 512, 4096 })
            {
                plugin->prepareToPlay (sampleRate, blockSize);
                RawProcessCall call (*plugin, channels, blockSize, keyChannels);
                ASSERT_TRUE (call.isValid());

                const auto run = onAudioThread ([&]
                {
                    // A host's audio thread has long since made its first call, which
                    // creates the module's thread-local storage; count from the second.
                    fill (call, source, 0, blockSize, keyChannels);
                    call.setParameter (idOf ("threshold"), 0.5);
                    call.process (blockSize);
                    AudioThreadGuard::begin();
                    return exerciseAllCombinations (call, source, blockSize, keyChannels);
                });
                EXPECT_TRUE (isRealtimeSafe (run)) << channels << " ch, key " << keyChannels << " ch, " << sampleRate
                                                   << " Hz, blocks of " << blockSize;
                EXPECT_EQ (run.blocks, 192);
                plugin->releaseResources();
            }
        }
    }
}

TEST (RealtimeGuard, lv2RunNeverAllocatesLocksOrWaits)
{
    Lv2Host host (TAVIK_LV2_BUNDLE, TAVIK_LV2_URI);
    ASSERT_TRUE (host.found());

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto source = programme (2, 16384, sampleRate);

        for (const int blockSize : { 1, 7, 128, 129, 512, 4096 })
        {
            auto plugin = host.instantiate (sampleRate, blockSize);
            ASSERT_NE (plugin, nullptr);
            plugin->activate();

            const auto feed = [&] (int offset)
            {
                for (int c = 0; c < 2; ++c)
                    std::copy_n (source.getReadPointer (c, offset), blockSize, plugin->input (c));
            };

            const auto run = onAudioThread ([&]
            {
                feed (0);
                plugin->setParameter ("threshold", -20.0f);
                plugin->run (blockSize);
                AudioThreadGuard::begin();

                // Every switch combination (with the host's "enabled" port), three
                // blocks each, the continuous parameters moving every block.
                int blocks = 0;
                for (int combo = 0; combo < 32; ++combo)
                {
                    for (int b = 0; b < 3; ++b, ++blocks)
                    {
                        const auto t = (float) ((blocks * 7) % 20) / 20.0f;
                        plugin->setParameter ("autoRelease", (float) (combo & 1));
                        plugin->setParameter ("autoMakeup", (float) ((combo >> 1) & 1));
                        plugin->setParameter ("rms", (float) ((combo >> 2) & 1));
                        plugin->setParameter ("bypass", (float) ((combo >> 3) & 1));
                        plugin->setEnabled ((combo & 16) == 0);
                        plugin->setParameter ("threshold", -40.0f * t);
                        plugin->setParameter ("ratio", 1.1f + 18.9f * (1.0f - t));
                        plugin->setParameter ("knee", 6.0f * t);
                        plugin->setParameter ("mix", 50.0f + 50.0f * t);
                        plugin->setParameter ("scHp", b == 1 ? 200.0f : 20.0f);
                        plugin->setParameter ("link", 100.0f * t);
                        plugin->setParameter ("outputTrim", -24.0f + 36.0f * t);
                        // A host's patch:Get, of every value or of one, answered in the same block.
                        if (b == 2)
                            plugin->requestParameters ((combo & 1) != 0 ? "ratio" : "");
                        feed ((blocks * blockSize) % (source.getNumSamples() - blockSize));
                        plugin->run (blockSize);
                    }
                }
                return blocks;
            });
            EXPECT_TRUE (isRealtimeSafe (run)) << sampleRate << " Hz, blocks of " << blockSize;
            EXPECT_EQ (run.blocks, 96);
            // The wrapper takes the processor's callback lock once a block: proof
            // that the guard sees what the LV2 module does on this thread.
            EXPECT_GE (run.counts.mutexLocks, 96u);
            plugin->deactivate();
        }
    }
}

TEST (RealtimeGuard, processStaysCleanWithTheEditorOpen)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    RawProcessCall call (*plugin, 2, 256);
    ASSERT_TRUE (call.isValid());
    const auto source = programme (2, 48000, 48000.0);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    std::atomic<bool> stop { false };
    GuardedRun run;
    std::thread audio ([&]
    {
        call.setParameter (idOf ("threshold"), 0.5);
        call.process (256);
        AudioThreadGuard::begin();
        while (! stop.load())
        {
            call.setParameter (idOf ("threshold"), (double) (run.blocks % 40) / 40.0);
            call.setParameter (idOf ("rms"), (run.blocks / 50) % 2);
            fill (call, source, (run.blocks * 256) % (48000 - 256), 256);
            call.process (256);
            ++run.blocks;
        }
        run.counts = AudioThreadGuard::end();
        run.offender = std::string (AudioThreadGuard::firstOffender()) + " from " + AudioThreadGuard::firstOffenderCaller();
        run.mutexCaller = AudioThreadGuard::firstMutexCaller();
    });

    // The editor's timer drains the meter feed on this (the message) thread meanwhile.
    juce::Timer::callAfterDelay (1500, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    stop = true;
    audio.join();

    EXPECT_GT (run.blocks, 100);
    EXPECT_TRUE (isRealtimeSafe (run));

    plugin->editorBeingDeleted (editor.get());
    editor.reset();
}
