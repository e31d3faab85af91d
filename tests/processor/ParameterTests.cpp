/*
 * Pins down the parameters as a host, a user and the processing code see them. A hand-written
 * table is held against the live parameter objects, further tests cover skew, limits, value text
 * and the settings struct, and the last one holds the README's table against Parameters::table.
 * Values go in through setValueNotifyingHost, which takes the normalised 0 to 1 form, and are read
 * back in real units.
 */
#include "processor/OstralTavikProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

namespace
{
    // Written out by hand and not taken from Parameters::table, so that an edit to that table
    // fails here instead of changing both sides.
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        bool isSwitch;
        float start, end, interval, skewCentre, defaultValue;
        const char* label;
    };

    // Host order, index 0 first. A skew centre of 0 means linear.
    const ExpectedParameter expectedParameters[] = {
        { "threshold", "Threshold", false, -40.0f, 0.0f, 0.1f, 0.0f, -18.0f, "dB" },
        { "ratio", "Ratio", false, 1.1f, 20.0f, 0.1f, 4.0f, 4.0f, ":1" },
        { "attack", "Attack", false, 0.1f, 50.0f, 0.1f, 8.0f, 10.0f, "ms" },
        { "release", "Release", false, 20.0f, 1500.0f, 1.0f, 250.0f, 300.0f, "ms" },
        { "autoRelease", "Auto Release", true, 0, 1, 1, 0, 0, "" },
        { "knee", "Knee", false, 0.0f, 12.0f, 0.1f, 0.0f, 6.0f, "dB" },
        { "makeup", "Makeup", false, 0.0f, 24.0f, 0.1f, 0.0f, 0.0f, "dB" },
        { "autoMakeup", "Auto Makeup", true, 0, 1, 1, 0, 0, "" },
        { "mix", "Mix", false, 0.0f, 100.0f, 1.0f, 0.0f, 100.0f, "%" },
        { "scHp", "Sidechain HPF", false, 20.0f, 400.0f, 1.0f, 90.0f, 20.0f, "Hz" },
        { "link", "Stereo Link", false, 0.0f, 100.0f, 1.0f, 0.0f, 100.0f, "%" },
        { "rms", "RMS Detector", true, 0, 1, 1, 0, 0, "" },
        { "outputTrim", "Output", false, -24.0f, 12.0f, 0.1f, 0.0f, 0.0f, "dB" },
        { "bypass", "Bypass", true, 0, 1, 1, 0, 0, "" },
        { "keyInput", "External Key", true, 0, 1, 1, 0, 0, "" },
        { "lookahead", "Lookahead", false, 0.0f, 20.0f, 0.1f, 5.0f, 0.0f, "ms" },
    };
}

TEST (Parameters, hostSeesTheTableInOrder)
{
    OstralTavikProcessor processor;
    const auto& params = processor.getParameters();
    // Stops the test on a wrong count, since the loop indexes both lists up to 15.
    ASSERT_EQ (params.size(), 16);

    for (int i = 0; i < 16; ++i)
    {
        const auto& e = expectedParameters[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (e.id);

        EXPECT_EQ (p->paramID, e.id);
        // 100 is the most characters the name may have, enough that none here is cut short.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), e.label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->isAutomatable(), true);
        EXPECT_EQ (p->isMetaParameter(), false);
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // Switches are checked for their type and for being off by default; their range figures in
        // the table are not used.
        if (e.isSwitch)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
            EXPECT_EQ (p->getDefaultValue(), 0.0f);
            continue;
        }

        auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
        ASSERT_NE (f, nullptr);
        const auto& range = f->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (f->get(), e.defaultValue);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), e.defaultValue);

        // The skew centre sits at the middle of the normalised range.
        if (e.skewCentre > 0.0f)
            EXPECT_NEAR (range.convertTo0to1 (e.skewCentre), 0.5f, 1.0e-5f);
        else
            EXPECT_FLOAT_EQ (range.skew, 1.0f);
    }
}

TEST (Parameters, skewFactors)
{
    OstralTavikProcessor processor;
    // The skew is log 0.5 / log ((centre - start) / (end - start)). For ratio, (4 - 1.1) / 18.9 =
    // 0.1534, which gives 0.3698.
    struct Case { const char* id; float skew; };
    for (const auto& c : { Case { "ratio", 0.3698f }, Case { "attack", 0.3761f }, Case { "release", 0.3723f }, Case { "scHp", 0.4097f } })
    {
        auto* p = processor.apvts.getParameter (c.id);
        EXPECT_NEAR (p->getNormalisableRange().skew, c.skew, 1.0e-4f) << c.id;
    }
}

TEST (Parameters, rangesHoldTheirFloorsAndValueText)
{
    OstralTavikProcessor processor;
    auto set = [&] (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // convertTo0to1 brings the value into the legal range first, so a ratio of 1.0 becomes the
        // floor, 1.1, which is 0 when normalised.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        return processor.apvts.getRawParameterValue (id)->load();
    };

    EXPECT_FLOAT_EQ (set ("ratio", 1.0f), 1.1f);
    EXPECT_FLOAT_EQ (set ("attack", 0.0f), 0.1f);
    EXPECT_FLOAT_EQ (set ("release", 5.0f), 20.0f);

    // The framework's text shows as many decimals as the interval has.
    EXPECT_EQ (processor.apvts.getParameter ("threshold")->getCurrentValueAsText(), "-18.0");
    // set() moved neither of these two, so the texts are those of the defaults: one decimal for an
    // interval of 0.1, none for 1.
    EXPECT_EQ (processor.apvts.getParameter ("mix")->getCurrentValueAsText(), "100");
}

TEST (Parameters, settingsReadRawValuesAndSwitchesAboveHalf)
{
    OstralTavikProcessor processor;
    const auto defaults = processor.readSettings();
    // The struct carries defaults of its own, which must equal the parameters' defaults exactly.
    const CompressorSettings expected;
    EXPECT_EQ (defaults.thresholdDb, expected.thresholdDb);
    EXPECT_EQ (defaults.ratio, expected.ratio);
    EXPECT_EQ (defaults.releaseMs, expected.releaseMs);
    EXPECT_EQ (defaults.mixPercent, expected.mixPercent);
    EXPECT_FALSE (defaults.rmsDetector);

    processor.apvts.getParameter ("rms")->setValueNotifyingHost (1.0f);
    // 0.25 is normalised: the threshold runs linearly from -40 to 0, so a quarter of the way is
    // -30 dB.
    processor.apvts.getParameter ("threshold")->setValueNotifyingHost (0.25f);
    const auto changed = processor.readSettings();
    EXPECT_TRUE (changed.rmsDetector);
    EXPECT_FLOAT_EQ (changed.thresholdDb, -30.0f);
}

TEST (Parameters, theReadmeTableIsTheParameterTable)
{
    const auto readme = juce::File (TAVIK_README).loadFileAsString();
    // A deeper heading, with three signs, does not end the section. If the heading is missing the
    // section is empty, and the row count below fails.
    const auto section = readme.fromFirstOccurrenceOf ("\n## Parameters\n", false, false).upToFirstOccurrenceOf ("\n## ", false, false);
    const auto minus = juce::String::charToString (0x2212);
    // Numbers as the README prints them: a real minus sign, a plus sign kept.
    const auto number = [&minus] (const juce::String& text) { return text.trim().replace (minus, "-").getFloatValue(); };

    juce::StringArray lines;
    lines.addLines (section);
    std::vector<juce::StringArray> rows;

    for (const auto& line : lines)
    {
        // Drops prose, the separator row and the column titles, so that only data rows remain.
        if (! line.startsWith ("| ") || line.contains ("---") || line.startsWith ("| parameter "))
            continue;

        // The outer bars are cut off first, as an empty cell in front would shift the columns. A
        // row | a | b | becomes a and b once trimmed.
        auto cells = juce::StringArray::fromTokens (line.substring (1).upToLastOccurrenceOf ("|", false, false), "|", "");
        cells.trim();
        rows.push_back (cells);
    }

    // Rows are matched to the table by position, so the README has to follow its order as well as
    // its length.
    ASSERT_EQ (rows.size(), Parameters::table.size()) << section;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = Parameters::table[i];
        const auto& cells = rows[i];
        SCOPED_TRACE (row.id);
        ASSERT_GE (cells.size(), 6);

        EXPECT_EQ (cells[0], row.name);
        EXPECT_EQ (cells[1], "`" + juce::String (row.id) + "`");

        if (row.isSwitch)
        {
            EXPECT_EQ (cells[2], "switch");
            EXPECT_EQ (cells[3], "off / on");
            EXPECT_TRUE (cells[4].startsWith (row.defaultValue > 0.5f ? "on" : "off")) << cells[4];
            continue;
        }

        EXPECT_EQ (cells[2], row.unit);
        const auto from = cells[3].upToFirstOccurrenceOf (" to ", false, false);
        const auto to = cells[3].fromFirstOccurrenceOf (" to ", false, false);
        EXPECT_FLOAT_EQ (number (from), row.start) << cells[3];
        EXPECT_FLOAT_EQ (number (to), row.end) << cells[3];
        // Only the text before the first space is read, which leaves out a unit or a note after
        // the number.
        EXPECT_FLOAT_EQ (number (cells[4].upToFirstOccurrenceOf (" ", false, false)), row.defaultValue) << cells[4];
    }
}
