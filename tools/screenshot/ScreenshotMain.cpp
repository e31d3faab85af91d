// tavik-screenshot output.png [width height] [en|es] [tip|focus|key|nokey|lookahead] [holdSeconds] [scale]
// Opens the editor on the desktop (run it under Xvfb), feeds the processor a
// drum loop in real time until the history display is full, optionally parks the
// mouse on the threshold knob so its hover tip shows, or presses Tab so the
// threshold knob takes the keyboard focus and shows its ring, or switches the
// external key on, with a spoken-word-like key routed (key) or none (nokey), or sets the
// lookahead to 5 ms (lookahead), writes a snapshot of the
// editor at `scale` physical pixels per pixel (1 by default; 2 as on a 2x display)
// and keeps the window up for holdSeconds so the screen can be grabbed too.
// The tip language comes from a settings file in a temporary home, never the user's.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/OstralTavikProcessor.h"
#include "processor/ParameterIds.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Kick, snare and hats at 120 bpm over a quiet bass bed: loud hits, quiet gaps. */
    class DrumLoop
    {
    public:
        float next() noexcept
        {
            const auto t = static_cast<double> (sample++) / sampleRate;
            const auto beat = std::fmod (t, 0.5);
            const auto bar = std::fmod (t, 2.0);
            const auto twoPi = juce::MathConstants<double>::twoPi;

            auto v = 0.6 * std::exp (-beat / 0.09) * std::sin (twoPi * (50.0 + 60.0 * std::exp (-beat / 0.02)) * beat);

            if (bar >= 0.5 && bar < 1.0)
                v += 0.4 * std::exp (-beat / 0.07) * noise();
            else if (bar >= 1.5)
                v += 0.3 * std::exp (-beat / 0.05) * noise();

            v += 0.08 * std::exp (-std::fmod (t, 0.125) / 0.015) * noise();
            v += 0.06 * std::sin (twoPi * 55.0 * t);
            return static_cast<float> (v);
        }

    private:
        double noise() noexcept { return random.nextDouble() * 2.0 - 1.0; }

        juce::Random random { 42 };
        juce::int64 sample = 0;
    };

    void setParameter (OstralTavikProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::File makeTemporaryHome (bool spanish)
    {
        auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tavik-screenshot-home", {}, false);
        auto settings = home.getChildFile (".config/ostrawerk/suite-settings.txt");
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText (spanish ? "tooltips=es\n" : "tooltips=en\n");
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        return home;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: tavik-screenshot output.png [width height] [en|es] [tip|focus|key|nokey|lookahead] [holdSeconds] [scale]\n";
        return 2;
    }

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto width = argc > 3 ? std::atoi (argv[2]) : 1160;
    const auto height = argc > 3 ? std::atoi (argv[3]) : 620;
    const auto spanish = argc > 4 && juce::String (argv[4]) == "es";
    const auto showTip = argc > 5 && juce::String (argv[5]) == "tip";
    const auto showFocus = argc > 5 && juce::String (argv[5]) == "focus";
    const auto keyOn = argc > 5 && (juce::String (argv[5]) == "key" || juce::String (argv[5]) == "nokey");
    const auto keyRouted = argc > 5 && juce::String (argv[5]) == "key";
    const auto lookaheadOn = argc > 5 && juce::String (argv[5]) == "lookahead";
    const auto holdMs = argc > 6 ? std::atoi (argv[6]) * 1000 : 0;
    const auto scale = argc > 7 ? juce::jlimit (0.5f, 4.0f, static_cast<float> (std::atof (argv[7]))) : 1.0f;

    const auto home = makeTemporaryHome (spanish);
    int result = 1;

    {
        juce::ScopedJuceInitialiser_GUI gui;

        OstralTavikProcessor processor;
        setParameter (processor, ParameterIds::threshold, -20.0f);
        setParameter (processor, ParameterIds::ratio, 4.0f);

        if (keyOn)
            setParameter (processor, ParameterIds::keyInput, 1.0f);

        if (lookaheadOn)
            setParameter (processor, ParameterIds::lookahead, 5.0f);

        if (keyRouted)
        {
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (OstralTavikProcessor::keyBus) = juce::AudioChannelSet::mono();
            processor.setBusesLayout (layout);
        }

        processor.prepareToPlay (sampleRate, blockSize);

        std::atomic<bool> running { true };
        std::thread audio ([&]
        {
            DrumLoop loop;
            juce::AudioBuffer<float> buffer (keyRouted ? 3 : 2, blockSize);
            juce::int64 position = 0;
            juce::MidiBuffer midi;
            auto due = juce::Time::getMillisecondCounterHiRes();

            while (running)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto v = loop.next();
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, 0.9f * v);

                    // Phrases of a voice-like buzz with pauses between them, for the key.
                    if (keyRouted)
                    {
                        const auto t = static_cast<double> (position++) / sampleRate;
                        const auto phrase = std::fmod (t, 1.6) < 1.0 ? std::sin (juce::MathConstants<double>::pi * std::fmod (t, 1.6)) : 0.0;
                        const auto voice = std::sin (juce::MathConstants<double>::twoPi * 180.0 * t)
                                           + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 360.0 * t);
                        buffer.setSample (2, i, static_cast<float> (0.35 * phrase * voice));
                    }
                }

                processor.processBlock (buffer, midi);

                // Real-time pace, so the display scrolls as it would in a host.
                due += 1000.0 * blockSize / sampleRate;
                const auto wait = due - juce::Time::getMillisecondCounterHiRes();

                if (wait > 0.0)
                    std::this_thread::sleep_for (std::chrono::microseconds (static_cast<int> (wait * 1000.0)));
            }
        });

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->setSize (width, height);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // Tips only show in the foreground application: without a window manager
        // nothing hands the window the focus, so take it.
        juce::Timer::callAfterDelay (500, [&editor]
        {
            if (auto* peer = editor->getPeer())
                peer->grabFocus();
        });

        // Rest the mouse just above the centre of the first rotary slider, the threshold knob.
        if (showTip)
        {
            juce::Timer::callAfterDelay (2500, [&editor]
            {
                for (auto* child : editor->getChildren())
                {
                    if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->isRotary())
                    {
                        juce::Desktop::setMousePosition (slider->getScreenBounds().getCentre().translated (0, -10));
                        break;
                    }
                }
            });
        }
        else
        {
            juce::Desktop::setMousePosition ({ width + 200, height + 200 });
        }

        // From no focus at all, Tab goes to the first control: the threshold knob.
        if (showFocus)
        {
            juce::Timer::callAfterDelay (2500, [&editor]
            {
                juce::Component::unfocusAllComponents();

                if (auto* peer = editor->getPeer())
                    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
            });
        }

        juce::Timer::callAfterDelay (4000, [&]
        {
            const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
            output.deleteFile();
            juce::FileOutputStream stream (output);
            juce::PNGImageFormat png;

            if (stream.openedOk() && png.writeImageToStream (snapshot, stream))
                result = 0;

            std::cout << output.getFullPathName() << (result == 0 ? " written" : " FAILED") << std::endl;
            juce::Timer::callAfterDelay (juce::jmax (holdMs, 1), [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        });

        juce::MessageManager::getInstance()->runDispatchLoop();

        running = false;
        audio.join();

        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    home.deleteRecursively();
    return result;
}
