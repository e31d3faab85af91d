// The factory presets as a VST3 host meets them: the program list and the
// program-change parameter the framework adds, through JUCE's own VST3 host.

#include "host/HostedPlugin.h"
#include "processor/FactoryPresets.h"
#include "processor/OstralTavikProcessor.h"
#include "support/MessagePump.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    /** What the host records from the plug-in for our own parameters: 'b'egin, 's'et, 'e'nd. */
    struct HostLog final : juce::AudioProcessorListener
    {
        std::vector<std::pair<char, int>> events;

        void add (char what, int index)
        {
            if (index < Parameters::count)
                events.emplace_back (what, index);
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ('s', index); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ('b', index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ('e', index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    /** A preset's value of a parameter, normalised as the processor does it. */
    float normalised (const OstralTavikProcessor& layout, const FactoryPresets::Preset& preset, size_t index)
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (layout.getParameters()[(int) index]);
        return parameter->convertTo0to1 (FactoryPresets::valueOf (preset, static_cast<Parameters::Index> (index)));
    }

    juce::MemoryBlock stateOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
}

TEST (HostedPresets, choosingOneSetsItsValuesInOneEditAndLeavesBothBypasses)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), (int) FactoryPresets::all.size());
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        EXPECT_EQ (plugin->getProgramName (i), FactoryPresets::all[(size_t) i].name);

    const OstralTavikProcessor layout;
    const auto& params = plugin->getParameters();
    params[Parameters::bypass]->setValue (1.0f);
    plugin->getBypassParameter()->setValue (1.0f);

    HostLog log;
    plugin->addListener (&log);
    plugin->prepareToPlay (48000.0, 512);

    // From the last to the first, so every choice moves something.
    for (int i = plugin->getNumPrograms() - 1; i >= 0; --i)
    {
        const auto& preset = FactoryPresets::all[(size_t) i];
        SCOPED_TRACE (preset.name);
        log.events.clear();
        plugin->setCurrentProgram (i);
        EXPECT_EQ (plugin->getCurrentProgram(), i);
        // The host hears the preset's values from the next block on.
        auto audio = TestAudio::programme (2, 512, 48000.0, 5);
        TestAudio::processInBlocks (*plugin, audio, 512);
        TestMessages::pump (50);

        for (size_t k = 0; k < Parameters::table.size(); ++k)
        {
            if (FactoryPresets::sets (static_cast<Parameters::Index> (k)))
                EXPECT_NEAR (params[(int) k]->getValue(), normalised (layout, preset, k), 1.0e-6f) << Parameters::table[k].id;
            else
                EXPECT_EQ (params[(int) k]->getValue(), k == Parameters::bypass ? 1.0f : 0.0f) << Parameters::table[k].id;
        }

        EXPECT_EQ (plugin->getBypassParameter()->getValue(), 1.0f);

        // The host heard one edit: every gesture open before the first value and closed after the last.
        std::set<int> begun, set, ended;
        size_t lastBegin = 0, firstSet = log.events.size(), lastSet = 0, firstEnd = log.events.size();
        for (size_t n = 0; n < log.events.size(); ++n)
        {
            const auto [what, index] = log.events[n];
            if (what == 'b')
                begun.insert (index), lastBegin = n;
            else if (what == 's')
                set.insert (index), firstSet = std::min (firstSet, n), lastSet = n;
            else
                ended.insert (index), firstEnd = std::min (firstEnd, n);
        }
        ASSERT_FALSE (set.empty());
        EXPECT_LT (lastBegin, firstSet);
        EXPECT_GT (firstEnd, lastSet);
        EXPECT_EQ (begun, set);
        EXPECT_EQ (ended, set);
        EXPECT_EQ (set.count (Parameters::bypass), 0u);
    }

    plugin->removeListener (&log);
}

// A session saved by the plug-in before it had presets (tavik-render
// --save-state of that build, every parameter away from its default, Bypass
// on) restores as it did then.
TEST (HostedPresets, aSessionSavedBeforePresetsRestoresAsBefore)
{
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (TAVIK_HOST_FIXTURES).getChildFile ("saved-before-presets.state").loadFileAsData (saved));

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());

    OstralTavikProcessor expected;
    const std::pair<const char*, float> values[] = {
        { "threshold", -27.3f }, { "ratio", 5.5f }, { "attack", 3.7f }, { "release", 420.0f }, { "autoRelease", 1.0f },
        { "knee", 2.2f }, { "makeup", 4.4f }, { "autoMakeup", 1.0f }, { "mix", 73.0f }, { "scHp", 111.0f },
        { "link", 64.0f }, { "rms", 1.0f }, { "outputTrim", -3.3f }, { "bypass", 1.0f },
    };
    for (const auto& [id, value] : values)
    {
        auto* own = expected.apvts.getParameter (id);
        auto* hosted = HostedPlugin::parameter (*plugin, own->getName (100));
        ASSERT_NE (hosted, nullptr) << id;
        EXPECT_NEAR (hosted->getValue(), own->convertTo0to1 (value), 1.0e-6f) << id;
    }

    EXPECT_EQ (plugin->getCurrentProgram(), 0);

    // Saved again it also holds External Key, added since and off: that state is stable.
    EXPECT_EQ (HostedPlugin::parameter (*plugin, "External Key")->getValue(), 0.0f);
    const auto again = stateOf (*plugin);
    auto other = HostedPlugin::load();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (stateOf (*other), again);
}
