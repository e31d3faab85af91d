// A saved session reopened through JUCE's own VST3 host in the orders hosts
// use (Ardour sends its stored program before the state), and the parameters
// landing on their saved values whatever the host had set before.

#include "host/HostedPlugin.h"
#include "processor/FactoryPresets.h"
#include "processor/OstralTavikProcessor.h"
#include "support/MessagePump.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    juce::MemoryBlock stateOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** A parameter's value in its own units, as the host sees it. */
    float hostValue (juce::AudioProcessor& plugin, const char* id)
    {
        const OstralTavikProcessor layout;
        auto* own = layout.apvts.getParameter (id);
        return own->convertFrom0to1 (HostedPlugin::parameter (plugin, own->getName (100))->getValue());
    }

    void block (juce::AudioProcessor& p)
    {
        auto audio = TestAudio::programme (2, 512, 48000.0, 5);
        TestAudio::processInBlocks (p, audio, 512);
        // The host hears the plug-in's edits and restarts on the message thread.
        TestMessages::pump (50);
    }

    std::unique_ptr<juce::AudioPluginInstance> prepared()
    {
        auto plugin = HostedPlugin::load();
        if (plugin != nullptr)
            plugin->prepareToPlay (48000.0, 512);
        return plugin;
    }

    void setValue (juce::AudioProcessor& plugin, const char* name, float value)
    {
        const OstralTavikProcessor layout;
        auto* own = layout.apvts.getParameter (name);
        HostedPlugin::parameter (plugin, own->getName (100))->setValueNotifyingHost (own->convertTo0to1 (value));
    }

    constexpr int savedProgram = 3; // Drum Bus Punch
    constexpr int otherProgram = 5;
}

TEST (HostedSession, reopensAsSavedInEveryOrderAHostUses)
{
    // The session: Drum Bus Punch chosen in the host's menu, Threshold then moved to -33 dB.
    juce::MemoryBlock saved;
    {
        auto plugin = prepared();
        ASSERT_NE (plugin, nullptr);
        plugin->setCurrentProgram (savedProgram);
        block (*plugin);
        setValue (*plugin, "threshold", -33.0f);
        block (*plugin);
        ASSERT_FLOAT_EQ (hostValue (*plugin, "threshold"), -33.0f);
        saved = stateOf (*plugin);
    }

    const auto presetThreshold = [] (int program)
    { return FactoryPresets::valueOf (FactoryPresets::all[(size_t) program], Parameters::threshold); };

    enum class Order { programStateBlock, stateProgramBlock, programOnly };
    struct Case { const char* name; Order order; int program; float thresholdDb; int currentProgram; };
    const Case cases[] = {
        { "program (same), state, block", Order::programStateBlock, savedProgram, -33.0f, savedProgram },
        { "program (other), state, block", Order::programStateBlock, otherProgram, -33.0f, savedProgram },
        { "state, program (same), block", Order::stateProgramBlock, savedProgram, -33.0f, savedProgram },
        { "state, program (other), block", Order::stateProgramBlock, otherProgram, presetThreshold (otherProgram), otherProgram },
        { "program (same) only, block", Order::programOnly, savedProgram, presetThreshold (savedProgram), savedProgram },
        { "program (other) only, block", Order::programOnly, otherProgram, presetThreshold (otherProgram), otherProgram },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = prepared();
        ASSERT_NE (plugin, nullptr);

        if (c.order == Order::programStateBlock || c.order == Order::programOnly)
            plugin->setCurrentProgram (c.program);
        if (c.order != Order::programOnly)
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        if (c.order == Order::stateProgramBlock)
            plugin->setCurrentProgram (c.program);

        block (*plugin);
        block (*plugin);

        EXPECT_FLOAT_EQ (hostValue (*plugin, "threshold"), c.thresholdDb);
        EXPECT_EQ (plugin->getCurrentProgram(), c.currentProgram);
        EXPECT_EQ (plugin->getProgramName (plugin->getCurrentProgram()), FactoryPresets::all[(size_t) c.currentProgram].name);
    }
}

TEST (HostedSession, everySwitchLandsOnItsSavedValueWhateverTheHostSetBefore)
{
    // As pluginval does: save, set every parameter to a value of the host's
    // choosing (switches between on and off too), restore, read back.
    auto plugin = prepared();
    ASSERT_NE (plugin, nullptr);
    setValue (*plugin, "rms", 1.0f);
    setValue (*plugin, "threshold", -24.5f);
    block (*plugin);
    const auto saved = stateOf (*plugin);
    std::vector<float> expected;
    for (auto* param : plugin->getParameters())
        expected.push_back (param->getValue());

    for (const float setTo : { 0.28f, 0.72f, 0.5f })
    {
        SCOPED_TRACE (setTo);
        for (int i = 0; i < Parameters::count; ++i)
            plugin->getParameters()[i]->setValue (setTo);
        block (*plugin);

        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        TestMessages::pump (50);

        for (int i = 0; i < Parameters::count; ++i)
            EXPECT_NEAR (plugin->getParameters()[i]->getValue(), expected[(size_t) i], 1.0e-6f) << Parameters::table[(size_t) i].id;
    }
}
