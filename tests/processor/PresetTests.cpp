/*
 * Checks the factory presets as host programs: their names, which parameters they set, when the
 * host is told, and how they survive saving and reopening. FactoryPresets gives the expected
 * values, and the processor is compared with them through raw() or through whole states from
 * stateOf(). Choosing a preset works in two steps: the settings move at once, while the host hears
 * of it when the next block is processed. A block therefore has to run before the expected host
 * events can be counted.
 */
#include "processor/FactoryPresets.h"
#include "processor/OstralTavikProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
    using TestAudio::setParameter;

    // The index is a position in Parameters::table, and the result is in real units, not
    // normalised.
    float raw (OstralTavikProcessor& p, size_t index)
    {
        return p.apvts.getRawParameterValue (Parameters::table[index].id)->load();
    }

    juce::MemoryBlock stateOf (OstralTavikProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** What a host hears from the processor, in order: 'b'egin, 's'et, 'e'nd, with the index. */
    struct HostLog final : juce::AudioProcessorListener
    {
        // Kept in order of arrival, because the order is tested; the new values themselves are
        // dropped.
        std::vector<std::pair<char, int>> events;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.emplace_back ('s', index); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.emplace_back ('b', index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.emplace_back ('e', index); }
        // Left empty so that general notices from the processor do not count as parameter events.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };
}

TEST (Presets, theProgramsAreThePresetsWithDefaultFirst)
{
    OstralTavikProcessor p;
    const auto count = p.getNumPrograms();
    EXPECT_GE (count, 7);
    EXPECT_LE (count, 11);
    ASSERT_EQ (count, (int) FactoryPresets::all.size());

    for (int i = 0; i < count; ++i)
        EXPECT_EQ (p.getProgramName (i), FactoryPresets::all[(size_t) i].name);

    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getProgramName (count), "");

    for (const auto& preset : FactoryPresets::all)
    {
        const juce::String purpose (preset.purpose);
        EXPECT_TRUE (purpose.endsWithChar ('.') && ! purpose.containsAnyOf ("\r\n")) << preset.name;
        // A full stop followed by a space would start a second sentence; the one at the very end
        // has no space after it.
        EXPECT_EQ (purpose.indexOf (". "), -1) << preset.name << ": one sentence";
    }

    // Default is every parameter's default: choosing it after a change restores them.
    setParameter (p, "ratio", 9.0f);
    setParameter (p, "mix", 30.0f);
    // Goes by way of another preset, so that program 0 has more than the manual changes to undo.
    // The states match only if Default also leaves no preset mark behind.
    p.setCurrentProgram (3);
    p.setCurrentProgram (0);
    OstralTavikProcessor fresh;
    EXPECT_EQ (stateOf (p), stateOf (fresh));
}

TEST (Presets, eachSetsItsValuesLeavesBypassAndRestoresExactlyThroughTheState)
{
    for (size_t i = 0; i < FactoryPresets::all.size(); ++i)
    {
        const auto& preset = FactoryPresets::all[i];
        SCOPED_TRACE (preset.name);

        OstralTavikProcessor p;
        // Switched on before the preset is chosen: bypass is off by default, so a preset that
        // reset it would be noticed.
        setParameter (p, "bypass", 1.0f);
        p.setCurrentProgram ((int) i);
        EXPECT_EQ (p.getCurrentProgram(), (int) i);

        // The same settings made one by one, as a user would: the same state, byte for byte.
        OstralTavikProcessor byHand;
        setParameter (byHand, "bypass", 1.0f);

        for (size_t k = 0; k < Parameters::table.size(); ++k)
        {
            const auto index = static_cast<Parameters::Index> (k);
            const auto& row = Parameters::table[k];

            if (! FactoryPresets::sets (index))
            {
                EXPECT_EQ (raw (p, k), index == Parameters::bypass ? 1.0f : row.defaultValue) << row.id;
                continue;
            }

            const auto expected = FactoryPresets::valueOf (preset, index);
            // The value may pass through the normalised form and back, so the tolerance scales
            // with the range: about 0.015 ms for a release from 20 to 1500 ms.
            EXPECT_NEAR (raw (p, k), expected, 1.0e-5f * (row.end - row.start)) << row.id;
            setParameter (byHand, row.id, expected);
        }

        // The same values as the settings made by hand; the state also names the preset, but Default.
        const auto saved = stateOf (p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        // The fallback of -1 shows that the attribute is absent, which is how Default is saved.
        EXPECT_EQ (xml->getIntAttribute ("program", -1), i == 0 ? -1 : (int) i);
        xml->removeAttribute ("program");
        // No preset was chosen in byHand, so both marks have to go before the bytes can match.
        xml->removeAttribute ("presetKey");
        juce::MemoryBlock withoutProgram;
        juce::AudioProcessor::copyXmlToBinary (*xml, withoutProgram);
        EXPECT_EQ (withoutProgram, stateOf (byHand));

        OstralTavikProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());

        for (size_t k = 0; k < Parameters::table.size(); ++k)
            EXPECT_EQ (raw (restored, k), raw (p, k)) << Parameters::table[k].id;

        // Exact this time: a restored state has to save as the same bytes, so repeated reopening
        // cannot make the values drift.
        EXPECT_EQ (stateOf (restored), saved);
        EXPECT_EQ (restored.getCurrentProgram(), (int) i);
    }
}

TEST (Presets, choosingOneIsOneGestureOverWhatChanges)
{
    OstralTavikProcessor p;
    HostLog log;
    p.addListener (&log);

    constexpr int chosen = 5;
    const auto& preset = FactoryPresets::all[chosen];
    // Already where the preset puts it: not touched.
    setParameter (p, "threshold", FactoryPresets::valueOf (preset, Parameters::threshold));
    // Setting the threshold may have logged events of its own, which must not count.
    log.events.clear();

    p.prepareToPlay (48000.0, 256);
    p.setCurrentProgram (chosen);
    // The host hears of it from the next block on, so that a state restored
    // before that block (a session reopened) is not undone by the preset.
    EXPECT_TRUE (log.events.empty());
    EXPECT_FLOAT_EQ (p.readSettings().ratio, FactoryPresets::valueOf (preset, Parameters::ratio)) << "the sound moves at once";
    auto audio = TestAudio::programme (2, 256, 48000.0, 3);
    TestAudio::processInBlocks (p, audio, 256);

    std::vector<int> expected;
    for (size_t k = 0; k < Parameters::table.size(); ++k)
    {
        const auto index = static_cast<Parameters::Index> (k);
        // The processor started from its defaults, so a parameter moves only where the preset
        // differs from them. The threshold was put in place beforehand and is left out.
        if (FactoryPresets::sets (index)
            && std::abs (FactoryPresets::valueOf (preset, index) - Parameters::defaultOf (index)) > 1.0e-6f
            && index != Parameters::threshold)
            expected.push_back ((int) k);
    }
    // With nothing expected, the comparisons below would pass without testing anything.
    ASSERT_FALSE (expected.empty());
    ASSERT_EQ (log.events.size(), 3 * expected.size());

    // Every gesture begins before any value moves and ends after the last one.
    for (size_t n = 0; n < expected.size(); ++n)
    {
        // The log is three runs of equal length. With four changed parameters, events 0 to 3 are
        // begins, 4 to 7 sets and 8 to 11 ends, each run in table order.
        EXPECT_EQ (log.events[n], std::make_pair ('b', expected[n]));
        EXPECT_EQ (log.events[expected.size() + n], std::make_pair ('s', expected[n]));
        EXPECT_EQ (log.events[2 * expected.size() + n], std::make_pair ('e', expected[n]));
    }

    // Chosen again with nothing changed since: nothing to tell the host.
    log.events.clear();
    p.setCurrentProgram (chosen);
    TestAudio::processInBlocks (p, audio, 256);
    EXPECT_TRUE (log.events.empty());

    // Out of range: ignored.
    p.setCurrentProgram (-1);
    p.setCurrentProgram (p.getNumPrograms());
    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (p.getCurrentProgram(), chosen);
    // The log was declared after the processor and is destroyed before it, so it has to be taken
    // off the listener list first.
    p.removeListener (&log);
}

TEST (Presets, settingsChangedAfterAPresetStayChanged)
{
    OstralTavikProcessor p;
    p.setCurrentProgram (3);
    // Changed while the preset's notice to the host is still waiting, as no block has run yet. The
    // blocks that follow must not put the preset's own values back over these two.
    setParameter (p, "threshold", -31.0f);
    setParameter (p, "mix", 55.0f);

    p.prepareToPlay (48000.0, 256);
    auto audio = TestAudio::programme (2, 4096, 48000.0, 3);
    TestAudio::processInBlocks (p, audio, 256);
    p.releaseResources();
    // Preparing again, at a new rate and block size, may not reapply the preset either.
    p.prepareToPlay (44100.0, 512);

    EXPECT_FLOAT_EQ (p.readSettings().thresholdDb, -31.0f);
    EXPECT_FLOAT_EQ (p.readSettings().mixPercent, 55.0f);

    const auto saved = stateOf (p);
    OstralTavikProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (restored.readSettings().thresholdDb, -31.0f);
    // The ratio was not touched by hand, so it still comes from the preset after reopening.
    EXPECT_FLOAT_EQ (restored.readSettings().ratio, FactoryPresets::valueOf (FactoryPresets::all[3], Parameters::ratio));
}

TEST (Presets, theReadmeTableIsThePresetTable)
{
    const juce::File readme (TAVIK_README);
    const auto section = readme.loadFileAsString().fromFirstOccurrenceOf ("\n## Presets\n", false, false)
                                                  .upToFirstOccurrenceOf ("\n## ", false, false);
    const auto minus = juce::String::charToString (0x2212);

    juce::StringArray lines;
    lines.addLines (section);
    std::vector<juce::StringArray> rows;

    for (const auto& line : lines)
    {
        if (! line.startsWith ("| ") || line.contains ("---") || line.startsWith ("| preset "))
            continue;

        auto cells = juce::StringArray::fromTokens (line.substring (1).upToLastOccurrenceOf ("|", false, false), "|", "");
        cells.trim();
        rows.push_back (cells);
    }

    ASSERT_EQ (rows.size(), FactoryPresets::all.size()) << section;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& preset = FactoryPresets::all[i];
        const auto& cells = rows[i];
        SCOPED_TRACE (preset.name);
        // Exactly six, because the plot link is read from the last cell.
        ASSERT_EQ (cells.size(), 6);

        EXPECT_EQ (cells[0], preset.name);
        EXPECT_EQ (cells[1], preset.purpose);

        // The settings start with the threshold and the ratio, as the README prints numbers.
        const auto threshold = FactoryPresets::valueOf (preset, Parameters::threshold);
        // The sign is added separately because the README uses U+2212 where juce::String prints a
        // hyphen; abs keeps that hyphen out, and a threshold of 0 gets no sign.
        const auto expected = (threshold < 0.0f ? minus : juce::String()) + juce::String (std::abs (threshold)) + " dB, "
                            + juce::String (FactoryPresets::valueOf (preset, Parameters::ratio)) + ":1";
        EXPECT_TRUE (cells[2].startsWith (expected)) << cells[2] << " (expected " << expected << ")";

        // A preset called Two Words would give docs/presets/two-words.png. The path starts at the
        // README's folder, and the image has to exist there too.
        const auto plot = "docs/presets/" + juce::String (preset.name).toLowerCase().replaceCharacter (' ', '-') + ".png";
        EXPECT_EQ (cells[5], "[plot](" + plot + ")");
        EXPECT_TRUE (readme.getParentDirectory().getChildFile (plot).existsAsFile()) << plot;
    }
}
