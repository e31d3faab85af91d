// Three threads at once, as a host runs them: the audio thread processing, the
// message thread with the editor open (timer, repaints, attachments), and a host
// thread saving and restoring state and moving parameters. Run under
// ThreadSanitizer it proves the hand-overs are race-free; in a plain build it
// proves nothing crashes or goes non-finite. TAVIK_STRESS_SECONDS sets the time.

#include "processor/OstralTavikProcessor.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
    int stressMilliseconds()
    {
        if (const auto* s = std::getenv ("TAVIK_STRESS_SECONDS"))
            return juce::jlimit (1, 600, std::atoi (s)) * 1000;
        return 2000;
    }
}

TEST (ConcurrencyStress, audioEditorAndHostThreadsTogether)
{
    OstralTavikProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const auto sourceL = Signals::programme (1, 48000, 48000.0);
    const auto sourceR = Signals::programme (2, 48000, 48000.0);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const auto onScreen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    if (onScreen)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, restores { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int offset = 0;
        while (! stop.load())
        {
            buffer.copyFrom (0, 0, sourceL.data() + offset, 256);
            buffer.copyFrom (1, 0, sourceR.data() + offset, 256);
            offset = (offset + 256) % (48000 - 256);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        allFinite = false;
            blocks.fetch_add (1);
        }
    });

    std::thread host ([&]
    {
        juce::Random random (7);
        auto& params = processor.getParameters();
        while (! stop.load())
        {
            for (int i = 0; i < 8; ++i)
            {
                auto* p = params[random.nextInt (params.size())];
                p->beginChangeGesture();
                p->setValueNotifyingHost (random.nextFloat());
                p->endChangeGesture();
            }

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            restores.fetch_add (1);
        }
    });

    juce::Timer::callAfterDelay (stressMilliseconds(), [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    stop = true;
    audio.join();
    host.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (restores.load(), 10);
    EXPECT_TRUE (allFinite.load());

    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

TEST (ConcurrencyStress, preparingAgainWhileTheEditorPulls)
{
    // A host that prepares again and again on its own thread (between blocks,
    // as hosts do) while the editor's timer drains the history queue. Every
    // record the reader gets must be one the producer queued: a reset done
    // under the reader would hand it stale records from the whole storage.
    OstralTavikProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto source = Signals::programme (1, 48000, 48000.0);

    std::atomic<bool> stop { false };
    std::atomic<long long> queued { 0 };
    std::atomic<int> prepares { 0 };

    std::thread host ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (3);
        int offset = 0;

        while (! stop.load())
        {
            processor.prepareToPlay (random.nextBool() ? 44100.0 : 48000.0, 512);
            prepares.fetch_add (1);

            for (int b = random.nextInt (12); --b >= 0;)
            {
                buffer.copyFrom (0, 0, source.data() + offset, 512);
                buffer.copyFrom (1, 0, source.data() + offset, 512);
                offset = (offset + 512) % (48000 - 512);
                // Counted first, so the count is never behind what the reader can see.
                queued.fetch_add (512 / OstralTavikProcessor::chunkSize);
                processor.processBlock (buffer, midi);
            }
        }
    });

    long long pulled = 0;
    bool neverMoreThanQueued = true;
    std::array<HistoryPoint, OstralTavikProcessor::maxPullCount> records;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) stressMilliseconds();

    while (juce::Time::getMillisecondCounter() < end)
    {
        pulled += processor.pullHistory (records.data());
        neverMoreThanQueued = neverMoreThanQueued && pulled <= queued.load();

        if (juce::Random::getSystemRandom().nextInt (4) == 0)
            std::this_thread::yield();
    }

    stop = true;
    host.join();

    EXPECT_GT (prepares.load(), 100);
    EXPECT_GT (pulled, 0);
    EXPECT_TRUE (neverMoreThanQueued) << pulled << " pulled of " << queued.load() << " queued";
}
