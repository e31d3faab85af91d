#include "host/HostedPlugin.h"
#include "processor/FactoryPresets.h"
#include "processor/OstralTavikProcessor.h"
#include "support/BusLayoutCases.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
    using TestAudio::processInBlocks;

    juce::AudioBuffer<float> programme (int channels, int length)
    {
        return TestAudio::programme (channels, length, 48000.0, 7);
    }

    /** The framework's VST3 parameter ID: a 31-bit string hash of the identifier. */
    juce::uint32 vst3ParameterId (const juce::String& id)
    {
        juce::uint32 h = 0;
        for (auto c : id)
            h = h * 31u + (juce::uint32) c;
        return h & 0x7fffffffu;
    }

    const char* const expectedNames[] = {
        "Threshold", "Ratio", "Attack", "Release", "Auto Release", "Knee", "Makeup", "Auto Makeup",
        "Mix", "Sidechain HPF", "Stereo Link", "RMS Detector", "Output", "Bypass", "External Key", "Lookahead", "Bypass",
    };
    const char* const expectedIds[] = {
        "threshold", "ratio", "attack", "release", "autoRelease", "knee", "makeup", "autoMakeup",
        "mix", "scHp", "link", "rms", "outputTrim", "bypass", "keyInput", "lookahead",
    };
}

TEST (HostedPlugin, listsAsAnEffectByOstrawerk)
{
    const auto d = HostedPlugin::describe();
    EXPECT_EQ (d.name, "Ostrawerk Tavik");
    EXPECT_EQ (d.manufacturerName, "Ostrawerk");
    EXPECT_EQ (d.version, "0.3.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    const auto loaded = plugin->getPluginDescription();
    EXPECT_EQ (loaded.numInputChannels, 2);
    EXPECT_EQ (loaded.numOutputChannels, 2);
}

// The factory presets make the framework add its program-change parameter
// after everything else; what comes before it is as it was.
TEST (HostedPlugin, ourParametersThenTheHostBypassThenTheProgram)
{
    // The first fourteen in their first release's order; what came later follows them.
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 18);

    for (int i = 0; i < 17; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), expectedNames[i]) << i;
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        const auto expectedId = i < 16 ? vst3ParameterId (expectedIds[i]) : 0x62797073u; // "byps"
        EXPECT_EQ (hosted->getParameterID(), juce::String (expectedId)) << expectedNames[i];
    }

    EXPECT_EQ (plugin->getBypassParameter(), params[16]);
    EXPECT_EQ (params[16]->getDefaultValue(), 0.0f);
    EXPECT_EQ (params[14]->getDefaultValue(), 0.0f); // the key is off until asked for
    EXPECT_EQ (params[15]->getDefaultValue(), 0.0f); // no look-ahead, no latency
    EXPECT_FLOAT_EQ (params[0]->getValue(), 22.0f / 40.0f); // -18 dB on a -40..0 range

    // The program: one step per preset, at "Default".
    auto* program = dynamic_cast<juce::HostedAudioProcessorParameter*> (params.getLast());
    ASSERT_NE (program, nullptr);
    EXPECT_EQ (program->getName (100), "Program");
    EXPECT_EQ (program->getParameterID(), juce::String (0x70727374u)); // "prst"
    EXPECT_EQ (program->getNumSteps(), (int) FactoryPresets::all.size());
    EXPECT_EQ (program->getValue(), 0.0f);
}

TEST (HostedPlugin, hostAnswers)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST (HostedPlugin, acceptsMonoOrStereoWithAnOptionalMonoOrStereoKey)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getBusCount (true), 2);
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled()); // hosts that never route a key see two channels in, two out

    for (const auto& c : BusLayoutCases::all())
    {
        auto layout = plugin->getBusesLayout();
        layout.inputBuses.getReference (0) = c.in;
        layout.outputBuses.getReference (0) = c.out;
        layout.inputBuses.getReference (1) = c.key;
        EXPECT_EQ (plugin->setBusesLayout (layout), c.accepted) << BusLayoutCases::describe (c);

        if (c.accepted)
        {
            EXPECT_EQ (plugin->getBusesLayout(), layout);
        }
    }
}

TEST (HostedPlugin, processesLikeTheInProcessProcessor)
{
    for (const int channels : { 2, 1 })
    {
        auto plugin = HostedPlugin::load();
        ASSERT_NE (plugin, nullptr);
        OstralTavikProcessor local;

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (plugin->setBusesLayout (PluginLoading::layoutWith (*plugin, set)));

        // The same normalised values on both sides.
        const std::pair<int, float> values[] = { { 0, 0.3f }, { 1, 0.6f }, { 9, 0.4f }, { 11, 1.0f }, { 12, 0.7f } };
        for (const auto& [index, v] : values)
        {
            plugin->getParameters()[index]->setValue (v);
            local.getParameters()[index]->setValueNotifyingHost (v);
        }

        // A hosted plug-in receives parameter changes with its next block, so
        // deliver them once, then prepare both sides afresh.
        for (auto* p : { static_cast<juce::AudioProcessor*> (plugin.get()), static_cast<juce::AudioProcessor*> (&local) })
        {
            p->prepareToPlay (48000.0, 512);
            juce::AudioBuffer<float> silence (channels, 512);
            silence.clear();
            processInBlocks (*p, silence, 512);
            p->releaseResources();
            p->prepareToPlay (48000.0, 512);
        }

        const auto source = programme (channels, 48000);
        auto hosted = source, inProcess = source;
        processInBlocks (*plugin, hosted, 512);
        processInBlocks (local, inProcess, 512);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 48000; ++i)
                ASSERT_NEAR (hosted.getSample (c, i), inProcess.getSample (c, i), 1.0e-6f) << channels << " ch, sample " << i;

        EXPECT_GT ((source.getRMSLevel (0, 0, 48000) / hosted.getRMSLevel (0, 0, 48000)), 1.2f); // it compressed
        plugin->releaseResources();
    }
}

TEST (HostedPlugin, stateRestoresIntoAnotherInstance)
{
    auto a = HostedPlugin::load();
    auto b = HostedPlugin::load();
    ASSERT_TRUE (a != nullptr && b != nullptr);

    // What the same values become in the in-process processor after a save and
    // restore (snapped to each parameter's interval, switches to 0 or 1).
    OstralTavikProcessor localA, localB;

    // Every parameter, the key switch (0.95: on) included.
    for (int i = 0; i < Parameters::count; ++i)
    {
        const auto v = i % 3 == 0 ? 1.0f : 0.25f + 0.05f * (float) i;
        a->getParameters()[i]->setValue (v);
        localA.getParameters()[i]->setValueNotifyingHost (v);
    }

    juce::MemoryBlock state, localState;
    a->getStateInformation (state);
    b->setStateInformation (state.getData(), (int) state.getSize());
    localA.getStateInformation (localState);
    localB.setStateInformation (localState.getData(), (int) localState.getSize());

    for (int i = 0; i < Parameters::count; ++i)
        EXPECT_NEAR (b->getParameters()[i]->getValue(), localB.getParameters()[i]->getValue(), 1.0e-6f) << expectedNames[i];

    EXPECT_EQ (b->getParameters()[Parameters::keyInput]->getValue(), 1.0f);
}

TEST (HostedPlugin, aStateSavedBeforeTheKeyExistedRestoresWithTheKeyOff)
{
    // What a host saved from the plug-in before it had a key input, with settings away from their defaults.
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (TAVIK_HOST_FIXTURES).getChildFile ("saved-before-key-input.state").loadFileAsData (saved));

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    params[Parameters::keyInput]->setValue (1.0f);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto value = [&params] (Parameters::Index i)
    {
        const auto& row = Parameters::row (i);
        return juce::NormalisableRange<float> (row.start, row.end, row.interval, Parameters::skewOf (row))
            .convertFrom0to1 (params[i]->getValue());
    };
    EXPECT_EQ (params[Parameters::keyInput]->getValue(), 0.0f);
    EXPECT_NEAR (value (Parameters::threshold), -30.0f, 1.0e-4f);
    EXPECT_NEAR (value (Parameters::ratio), 6.0f, 1.0e-4f);
    EXPECT_NEAR (value (Parameters::attack), 3.0f, 1.0e-4f);
    EXPECT_NEAR (value (Parameters::scHp), 120.0f, 1.0e-3f);
    EXPECT_NEAR (value (Parameters::link), 50.0f, 1.0e-4f);
    EXPECT_NEAR (value (Parameters::mix), 80.0f, 1.0e-4f);
    EXPECT_EQ (params[Parameters::rms]->getValue(), 1.0f);
    EXPECT_NEAR (value (Parameters::release), 300.0f, 1.0e-3f); // left at its default when saved

    // Today's state carries the switch, and brings it back on.
    params[Parameters::keyInput]->setValue (1.0f);
    juce::MemoryBlock now;
    plugin->getStateInformation (now);
    auto other = HostedPlugin::load();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (now.getData(), (int) now.getSize());
    EXPECT_EQ (other->getParameters()[Parameters::keyInput]->getValue(), 1.0f);
}

TEST (HostedPlugin, hostBypassPassesTheInputThroughExactly)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->getParameters()[0]->setValue (0.0f); // -40 dB threshold: heavy compression if it ran
    plugin->getParameters()[12]->setValue (1.0f); // +12 dB output trim
    plugin->getBypassParameter()->setValue (1.0f);
    plugin->prepareToPlay (48000.0, 512);

    const auto source = programme (2, 8192);
    auto buffer = source;
    processInBlocks (*plugin, buffer, 512);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8192; ++i)
            ASSERT_EQ (buffer.getSample (c, i), source.getSample (c, i)) << i;
}

// The look-ahead's latency as a VST3 host meets it: reported at prepare, changed
// (once) when the knob crosses 0 while it runs, and every path delayed by it.
TEST (HostedPlugin, theLookaheadsLatencyReachesTheHostAndEveryPathFollowsIt)
{
    struct Case
    {
        float lookahead; // normalised: 0.5 is 5 ms, the knob's centre
        bool hostBypass;
        int latency;
    };

    for (const auto& c : { Case { 0.0f, false, 0 }, Case { 0.5f, false, 960 }, Case { 0.5f, true, 960 }, Case { 1.0f, false, 960 } })
    {
        SCOPED_TRACE (juce::String (c.lookahead) + (c.hostBypass ? ", host bypass" : ""));
        auto plugin = HostedPlugin::load();
        ASSERT_NE (plugin, nullptr);
        auto* lookahead = HostedPlugin::parameter (*plugin, "Lookahead");
        ASSERT_NE (lookahead, nullptr);
        lookahead->setValue (c.lookahead);
        HostedPlugin::parameter (*plugin, "Threshold")->setValue (0.0f); // -40 dB: compressing hard if anything reached it
        plugin->getBypassParameter()->setValue (c.hostBypass ? 1.0f : 0.0f);
        plugin->prepareToPlay (48000.0, 512);
        EXPECT_EQ (plugin->getLatencySamples(), c.latency);

        // An impulse far under the threshold comes out exactly `latency` later.
        juce::AudioBuffer<float> buffer (2, 4096);
        buffer.clear();
        buffer.setSample (0, 100, 0.005f);
        buffer.setSample (1, 100, -0.005f);
        processInBlocks (*plugin, buffer, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), i == 100 + c.latency ? (ch == 0 ? 0.005f : -0.005f) : 0.0f) << ch << ", " << i;
    }

    // Turned up from 0 while playing: the host hears of the new latency once, without a restart of its own.
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    ASSERT_EQ (plugin->getLatencySamples(), 0);
    HostedPlugin::parameter (*plugin, "Lookahead")->setValue (0.5f);

    for (int tries = 0; tries < 100 && plugin->getLatencySamples() == 0; ++tries)
    {
        auto block = programme (2, 512);
        processInBlocks (*plugin, block, 512);
        juce::Thread::sleep (20);
    }

    EXPECT_EQ (plugin->getLatencySamples(), 960);
}
