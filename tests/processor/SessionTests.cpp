// A saved session reopened the ways hosts reopen one: the state, the program
// the host stored, and the edits a program change sends it, in the orders hosts
// use; and every parameter landing exactly on its saved value.

#include "processor/FactoryPresets.h"
#include "processor/OstralTavikProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
    using TestAudio::setParameter;

    juce::AudioBuffer<float> constantBuffer (int channels, int length, float value)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, length);
        return buffer;
    }

    juce::MemoryBlock stateOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** The edits the processor sends its host, as a host that plays them back in its next block keeps them. */
    struct EditsToTheHost final : juce::AudioProcessorListener
    {
        std::vector<std::pair<int, float>> edits;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { edits.emplace_back (index, value); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    /** A host in front of the processor: a program change through the framework's
        program parameter (applied only when it differs from the current program),
        the state, and a block, before which the host plays back the edits it heard. */
    struct Host
    {
        OstralTavikProcessor plugin;
        EditsToTheHost heard;

        Host()
        {
            plugin.prepareToPlay (48000.0, 256);
            plugin.addListener (&heard);
        }

        ~Host() { plugin.removeListener (&heard); }

        void program (int index)
        {
            if (index != plugin.getCurrentProgram())
                plugin.setCurrentProgram (index);
        }

        /** The plug-in's wrapper tells the host nothing of what a state restore moves. */
        void state (const juce::MemoryBlock& saved)
        {
            const auto heardBefore = heard.edits.size();
            plugin.setStateInformation (saved.getData(), (int) saved.getSize());
            heard.edits.resize (heardBefore);
        }

        void block()
        {
            const auto replay = std::exchange (heard.edits, {});

            for (const auto& [index, value] : replay)
                plugin.getParameters()[index]->setValueNotifyingHost (value);

            auto audio = TestAudio::programme (2, 256, 48000.0, 7);
            TestAudio::processInBlocks (plugin, audio, 256);
        }

        float value (Parameters::Index index) { return plugin.getParameters()[index]->getValue(); }
    };

    constexpr int savedProgram = 3; // Drum Bus Punch
    constexpr int otherProgram = 5;

    /** Drum Bus Punch chosen, then Threshold moved to -33 dB and Mix to 70 %. */
    juce::MemoryBlock savedSession()
    {
        Host host;
        host.program (savedProgram);
        setParameter (host.plugin, "threshold", -33.0f);
        setParameter (host.plugin, "mix", 70.0f);
        return stateOf (host.plugin);
    }

    float normalised (Parameters::Index index, float value)
    {
        const OstralTavikProcessor layout;
        return layout.apvts.getParameter (Parameters::row (index).id)->convertTo0to1 (value);
    }
}

TEST (Session, reopensAsSavedInEveryOrderAHostUses)
{
    const auto saved = savedSession();
    const auto& other = FactoryPresets::all[otherProgram];

    enum class Order { programStateBlock, stateProgramBlock, stateBlockProgramBlock, programOnly };
    struct Case
    {
        const char* name;
        Order order;
        int program;
        float thresholdDb, mixPercent; // expected after the last block
        int currentProgram;
    };
    const Case cases[] = {
        // The state comes last or the program is the saved one: the session as saved.
        { "program (same), state, block", Order::programStateBlock, savedProgram, -33.0f, 70.0f, savedProgram },
        { "program (other), state, block", Order::programStateBlock, otherProgram, -33.0f, 70.0f, savedProgram },
        { "state, program (same), block", Order::stateProgramBlock, savedProgram, -33.0f, 70.0f, savedProgram },
        { "state, block, program (same), block", Order::stateBlockProgramBlock, savedProgram, -33.0f, 70.0f, savedProgram },
        // A deliberate choice of another program after the state applies it.
        { "state, program (other), block", Order::stateProgramBlock, otherProgram,
          FactoryPresets::valueOf (other, Parameters::threshold), FactoryPresets::valueOf (other, Parameters::mix), otherProgram },
        { "state, block, program (other), block", Order::stateBlockProgramBlock, otherProgram,
          FactoryPresets::valueOf (other, Parameters::threshold), FactoryPresets::valueOf (other, Parameters::mix), otherProgram },
        // No state: the program alone, as on a fresh insert.
        { "program (same) only", Order::programOnly, savedProgram,
          FactoryPresets::valueOf (FactoryPresets::all[savedProgram], Parameters::threshold), 100.0f, savedProgram },
        { "program (other) only", Order::programOnly, otherProgram,
          FactoryPresets::valueOf (other, Parameters::threshold), FactoryPresets::valueOf (other, Parameters::mix), otherProgram },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;

        switch (c.order)
        {
            case Order::programStateBlock:      host.program (c.program); host.state (saved); host.block(); break;
            case Order::stateProgramBlock:      host.state (saved); host.program (c.program); host.block(); break;
            case Order::stateBlockProgramBlock: host.state (saved); host.block(); host.program (c.program); host.block(); break;
            case Order::programOnly:            host.program (c.program); host.block(); break;
        }

        EXPECT_FLOAT_EQ (host.plugin.readSettings().thresholdDb, c.thresholdDb);
        EXPECT_FLOAT_EQ (host.plugin.readSettings().mixPercent, c.mixPercent);
        EXPECT_EQ (host.value (Parameters::threshold), normalised (Parameters::threshold, c.thresholdDb));
        EXPECT_EQ (host.plugin.getCurrentProgram(), c.currentProgram);

        // Where the session stands as saved, it saves back the same bytes.
        if (juce::exactlyEqual (c.thresholdDb, -33.0f))
        {
            EXPECT_EQ (stateOf (host.plugin), saved);
        }
    }
}

TEST (Session, theEditsOfAProgramTheStateReplacedDoNotOverrideTheHostsOwnLaterOnes)
{
    // The host replays the program before the state, then automates Threshold
    // to a value of its own before the first block: that value stands.
    Host host;
    host.program (savedProgram);
    host.state (savedSession());
    host.heard.edits.emplace_back (Parameters::threshold, normalised (Parameters::threshold, -21.0f));
    host.block();
    EXPECT_FLOAT_EQ (host.plugin.readSettings().thresholdDb, -21.0f);
    EXPECT_FLOAT_EQ (host.plugin.readSettings().mixPercent, 70.0f);
}

TEST (Session, everyParameterLandsExactlyOnItsSavedValue)
{
    // A host may leave a switch between its two values (pluginval sets random
    // ones); a restored state puts it back on the value saved, not near it.
    OstralTavikProcessor source;
    setParameter (source, "rms", 1.0f);
    setParameter (source, "threshold", -24.5f);
    const auto saved = stateOf (source);

    for (const float hostValue : { 0.28f, 0.72f, 0.5f, 0.0f, 1.0f })
    {
        SCOPED_TRACE (hostValue);
        OstralTavikProcessor p;

        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (hostValue);

        p.setStateInformation (saved.getData(), (int) saved.getSize());

        for (int i = 0; i < Parameters::count; ++i)
            EXPECT_EQ (p.getParameters()[i]->getValue(), source.getParameters()[i]->getValue()) << Parameters::table[(size_t) i].id;
    }
}

TEST (Session, statesFromBeforeThePresetsNameNoProgramAndSaveBackStably)
{
    // Saved before presets existed (no program entry): Default, and the bytes
    // a state of these settings always had.
    OstralTavikProcessor source;
    setParameter (source, "threshold", -27.3f);
    const auto saved = stateOf (source);
    ASSERT_FALSE (saved.toString().contains ("program"));

    for (const auto& garbage : { juce::String(), juce::String ("program=\"99\""), juce::String ("program=\"-4\""),
                                 juce::String ("program=\"drum\"") })
    {
        SCOPED_TRACE (garbage);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        if (garbage.isNotEmpty())
            xml->setAttribute ("program", garbage.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false));
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

        OstralTavikProcessor p;
        p.setCurrentProgram (otherProgram);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_FLOAT_EQ (p.readSettings().thresholdDb, -27.3f);
        EXPECT_EQ (stateOf (p), saved);
    }
}

TEST (Session, thePresetIsNamedByItsKeyAndItsNumberIsReadStrictly)
{
    // A later release may reorder the presets: the key names the preset, the
    // number only where a state has no key (saved by 0.2.0).
    OstralTavikProcessor source;
    setParameter (source, "threshold", -27.3f);
    const auto saved = stateOf (source);

    struct Case
    {
        const char* program;
        const char* presetKey; // null: absent
        int expected;
    };
    const Case cases[] = {
        { "3", nullptr, 3 },
        { "3", "drum-bus-punch", 3 },
        { "3", "steady-bass", 5 },   // they disagree: the key wins
        { "5", "no-such-preset", 0 }, // an unknown key is Default
        { nullptr, "peak-catcher", 8 },
        { "3abc", nullptr, 0 },
        { " 3", nullptr, 0 },
        { "+3", nullptr, 0 },
        { "0x3", nullptr, 0 },
        { "", nullptr, 0 },
        { "0003", nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.program != nullptr ? c.program : "(none)") + " / " + (c.presetKey != nullptr ? c.presetKey : "(none)"));
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        if (c.program != nullptr)
            xml->setAttribute ("program", c.program);
        if (c.presetKey != nullptr)
            xml->setAttribute ("presetKey", c.presetKey);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

        OstralTavikProcessor p;
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.getCurrentProgram(), c.expected);
        EXPECT_FLOAT_EQ (p.readSettings().thresholdDb, -27.3f);
    }

    // What a state saves: the number and the key of the preset chosen last.
    OstralTavikProcessor chosen;
    chosen.setCurrentProgram (5);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (chosen).getData(), (int) stateOf (chosen).getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("program"), "5");
    EXPECT_EQ (xml->getStringAttribute ("presetKey"), "steady-bass");
}

TEST (Session, aStateRestoredWhileNoAudioRanLandsAtOnceWhateverStoppedIt)
{
    // The host stopped processing (the framework then calls reset()) or
    // prepared the plug-in again; a state restored before the next block
    // starts that block on its values, with no glide from the old ones.
    OstralTavikProcessor source;
    setParameter (source, "outputTrim", -12.0f);
    const auto saved = stateOf (source);

    enum class Stop { reset, prepare, none };
    for (const auto stop : { Stop::reset, Stop::prepare, Stop::none })
    {
        SCOPED_TRACE ((int) stop);
        OstralTavikProcessor p;
        p.prepareToPlay (48000.0, 256);
        // Quiet enough that only the trim acts on it.
        auto running = constantBuffer (2, 256, 0.01f);
        TestAudio::processInBlocks (p, running, 256);

        if (stop == Stop::reset)
            p.reset();
        else if (stop == Stop::prepare)
            p.prepareToPlay (48000.0, 256);

        p.setStateInformation (saved.getData(), (int) saved.getSize());
        auto audio = constantBuffer (2, 256, 0.01f);
        TestAudio::processInBlocks (p, audio, 256);

        const auto firstSample = audio.getSample (0, 0);
        const auto atTrim = 0.01f * juce::Decibels::decibelsToGain (-12.0f);
        if (stop == Stop::none)
            EXPECT_GT (firstSample, atTrim * 1.5f) << "a state loaded while audio plays glides";
        else
            EXPECT_NEAR (firstSample, atTrim, atTrim * 0.01f);
    }
}

TEST (Session, aSwitchSoundsAsTheHostShowsIt)
{
    // The host shows a switch On from 0.5 up; the sound follows it there.
    struct Case
    {
        const char* id;
        float normalised;
        bool on;
    };
    const Case cases[] = {
        { "rms", 0.5f, true }, { "rms", 0.49f, false }, { "autoMakeup", 0.5f, true }, { "autoRelease", 0.5f, true },
        { "autoMakeup", 0.4999f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        OstralTavikProcessor p;
        auto* parameter = p.apvts.getParameter (c.id);
        parameter->setValueNotifyingHost (c.normalised);
        EXPECT_EQ (parameter->getValue() >= 0.5f, c.on) << "the host's reading";
        const auto s = p.readSettings();
        const auto sounding = juce::String (c.id) == "rms" ? s.rmsDetector : juce::String (c.id) == "autoMakeup" ? s.autoMakeup : s.autoRelease;
        EXPECT_EQ (sounding, c.on) << "the sound's";
    }

    // Bypass at exactly 0.5: the output is the input, as the host shows it bypassed.
    OstralTavikProcessor p;
    p.prepareToPlay (48000.0, 256);
    setParameter (p, "threshold", -40.0f);
    p.apvts.getParameter ("bypass")->setValueNotifyingHost (0.5f);
    p.prepareToPlay (48000.0, 256);
    auto audio = constantBuffer (2, 256, 0.5f);
    TestAudio::processInBlocks (p, audio, 256);
    EXPECT_FLOAT_EQ (audio.getSample (0, 255), 0.5f);
}
