/*
 * Checks how the tool's arguments are read, by calling the parsing functions directly without
 * rendering audio. parseParameterChange turns one "ID=VALUE" text into an id, a plain value and a
 * normalised value, using a ParameterTable. parseRenderOptions reads a whole command line, given a
 * default plug-in path, and returns either filled options or an error. The tables cover what is
 * accepted and what is refused, and the later tests look at the fields of the result. Expected
 * errors are fragments of the message, so the wording around them may change freely.
 */
#include "RenderOptions.h"

#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
    // Whether value is set decides how a row is read: with a value, id and value are compared and
    // errorWord is ignored; without one, errorWord alone counts.
    struct SetCase
    {
        const char* text;
        const char* id;          // canonical ID when accepted
        // An optional, because 0 is a proper result: "rms=OFF" is accepted as 0.0, which a plain
        // float could not tell from a refusal.
        std::optional<float> value; // nothing: refused
        const char* errorWord;   // expected in the error when refused
    };

    // Units are converted before the range is checked. "attack=0.02s" becomes 20 ms and passes,
    // while "attack=10 s" becomes 10000 ms and is refused, though a bare 10 would be accepted. A
    // unit has to match in full and belong to the parameter: "dBFS" is not taken as "dB", "-24 Hz"
    // is no threshold, and "4:2" is no ratio because the suffix is ":1". Spaces around the ID and
    // the value are ignored, and so is the case of both.
    const SetCase setCases[] = {
        { "threshold=-24", "threshold", -24.0f, "" },
        { "ratio=6", "ratio", 6.0f, "" },
        { "ratio=1.1", "ratio", 1.1f, "" },
        { " attack = 0.1 ", "attack", 0.1f, "" },
        { "release=1500", "release", 1500.0f, "" },
        { "outputTrim=-24", "outputTrim", -24.0f, "" },
        { "OUTPUTTRIM=+3", "outputTrim", 3.0f, "" },
        { "rms=on", "rms", 1.0f, "" },
        { "rms=OFF", "rms", 0.0f, "" },
        { "autoMakeup=true", "autoMakeup", 1.0f, "" },
        { "autoRelease=false", "autoRelease", 0.0f, "" },
        { "bypass=1", "bypass", 1.0f, "" },
        { "bypass=0", "bypass", 0.0f, "" },
        { "loudness=3", "", std::nullopt, "unknown parameter" },
        { "threshold", "", std::nullopt, "ID=VALUE" },
        { "threshold=", "", std::nullopt, "missing value" },
        { "threshold=5", "", std::nullopt, "out of range" },
        { "ratio=1", "", std::nullopt, "out of range" },
        { "mix=100.5", "", std::nullopt, "out of range" },
        { "scHp=1e9", "", std::nullopt, "out of range" },
        { "attack=fast", "", std::nullopt, "not a number" },
        // Units as --help prints them, with or without a space, any case.
        { "knee=6dB", "knee", 6.0f, "" },
        { "threshold=-24 dB", "threshold", -24.0f, "" },
        { "threshold=-24DB", "threshold", -24.0f, "" },
        { "ratio=4:1", "ratio", 4.0f, "" },
        { "ratio=2.5 :1", "ratio", 2.5f, "" },
        { "attack=10ms", "attack", 10.0f, "" },
        { "release=300 MS", "release", 300.0f, "" },
        { "mix=50%", "mix", 50.0f, "" },
        { "link=75 %", "link", 75.0f, "" },
        { "scHp=20Hz", "scHp", 20.0f, "" },
        { "scHp=120 hz", "scHp", 120.0f, "" },
        { "threshold=-24 Hz", "", std::nullopt, "not a number" },
        { "threshold=-24dBFS", "", std::nullopt, "not a number" },
        { "ratio=4:2", "", std::nullopt, "not a number" },
        // Times in seconds and frequencies in kHz too, as people write them.
        { "attack=10 s", "", std::nullopt, "out of range: Attack takes 0.1 ms to 50 ms" },
        { "release=1s", "release", 1000.0f, "" },
        { "release=0.25 S", "release", 250.0f, "" },
        { "attack=0.02s", "attack", 20.0f, "" },
        { "attack=0.5s", "", std::nullopt, "out of range: Attack takes 0.1 ms to 50 ms" },
        { "scHp=0.1kHz", "scHp", 100.0f, "" },
        { "scHp=0.12 KHZ", "scHp", 120.0f, "" },
        { "release=1x", "", std::nullopt, "Release takes a value in ms or s" },
        { "scHp=1 kilohertz", "", std::nullopt, "Sidechain HPF takes a value in Hz or kHz" },
        { "threshold=-24 V", "", std::nullopt, "Threshold takes a value in dB" },
        { "ratio=4 to 1", "", std::nullopt, "Ratio takes a value in N:1" },
        { "knee=dB", "", std::nullopt, "not a number" },
        { "threshold=6dB", "", std::nullopt, "out of range" },
        { "mix=nan", "", std::nullopt, "not a number" },
        { "rms=maybe", "", std::nullopt, "switch" },
        { "rms=2", "", std::nullopt, "switch" },
        // A number from 0 to 1, as hosts and a state's value read a switch: 0.5 and above is on.
        { "rms=0.5", "rms", 1.0f, "" },
        { "rms=0.49", "rms", 0.0f, "" },
        { "autoMakeup=1.0", "autoMakeup", 1.0f, "" },
        { "bypass=0.0", "bypass", 0.0f, "" },
        { "rms=-0.5", "", std::nullopt, "a number from 0 to 1" },
        { "rms=1.5", "", std::nullopt, "a number from 0 to 1" },
    };
}

TEST (RenderOptions, parsesEachSetCase)
{
    const ParameterTable table;

    for (const auto& c : setCases)
    {
        SCOPED_TRACE (c.text);
        // Declared inside the loop so that one row's error text cannot satisfy the check of the
        // next.
        juce::String error;
        const auto change = parseParameterChange (c.text, table, error);

        // Accepting and refusing must agree with the row before either optional is read below. A
        // mismatch ends the whole test, so the rows after it are not tried.
        ASSERT_EQ (change.has_value(), c.value.has_value()) << error;

        if (change)
        {
            EXPECT_EQ (change->id, c.id);
            EXPECT_FLOAT_EQ (change->value, *c.value);
            // Looked up by the row's canonical ID, not the text typed: "OUTPUTTRIM=+3" has to lead
            // to the entry "outputTrim".
            const auto* entry = table.find (c.id);
            ASSERT_NE (entry, nullptr);
            // Turns the normalised value back and expects the plain one, so the two numbers in a
            // change cannot drift apart. The tolerance is tight for large values: floats near 1500
            // lie about 0.00012 apart, so a float result for "release=1500" has to be exact.
            EXPECT_NEAR (entry->fromNormalised (change->normalised), *c.value, 1.0e-4f);
        }
        else
        {
            EXPECT_TRUE (error.contains (c.errorWord)) << error;
            EXPECT_FALSE (error.containsAnyOf ("\r\n"));
        }
    }
}

// The round trip in the test above would also pass on a range without skew, as both directions
// would agree. Fixed positions catch that: a ratio of 4 has to land on 0.5. The two threshold rows
// pin the ends of a range, -40 at 0 and 0 at 1.
TEST (RenderOptions, normalisesOnTheSkewedRanges)
{
    // The skew centres sit at the middle of the normalised range.
    const std::pair<const char*, float> centres[] = { { "ratio=4", 0.5f }, { "attack=8", 0.5f },
                                                      { "release=250", 0.5f }, { "scHp=90", 0.5f },
                                                      { "threshold=-40", 0.0f }, { "threshold=0", 1.0f } };
    const ParameterTable table;

    for (const auto& [text, normalised] : centres)
    {
        juce::String error;
        const auto change = parseParameterChange (text, table, error);
        ASSERT_TRUE (change.has_value()) << text;
        EXPECT_NEAR (change->normalised, normalised, 1.0e-4f) << text;
    }
}

// The audio, state and picture files named here are not created by the test, and rows naming them
// are still accepted, so parsing must not depend on their being there. Clashes between names are
// found from the paths alone.
TEST (RenderOptions, parsesCommandLines)
{
    // A batch needs an output folder that exists, as the "no-such-folder" row shows, so the
    // system's temporary folder serves. It must differ from the current folder, where a.wav would
    // be its own output.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* errorWord; // empty: accepted
    };

    // Paths are compared after they are resolved, so "sub/../in.wav" is the same file as "in.wav".
    // Batch clashes depend on the format written: with --float, a.flac and a.wav would both become
    // a.wav, since FLAC cannot hold float. Some rows also fix which of two faults is told:
    // "--plot-language fr" without --plot gets the complaint about the language, and
    // "--list-presets --loud" the one about the unknown option. "--set=rms=on" splits at its first
    // equals sign, leaving "rms=on" as the value.
    const Case cases[] = {
        { { "in.wav", "out.wav" }, "" },
        { { "--demo", "out.wav" }, "" },
        { { "--demo", "in.wav", "out.wav", "--float", "--block=64" }, "" },
        { { "--set", "ratio=6", "--set=rms=on", "in.wav", "out.wav" }, "" },
        { { "in.wav" }, "INPUT and OUTPUT" },
        { { "a.wav", "b.wav", "c.wav" }, "INPUT and OUTPUT" },
        { { "--demo", "a.wav", "b.wav", "c.wav" }, "--demo" },
        { { "in.wav", "in.wav" }, "overwrite the input" },
        { { "in.wav", "sub/../in.wav" }, "overwrite the input" },
        { { "--save-state", "in.wav", "in.wav", "out.wav" }, "overwrite the input" },
        { { "--save-state", "./out.wav", "in.wav", "out.wav" }, "overwrite the output" },
        { { "--load-state", "s.state", "--save-state", "s.state", "in.wav", "out.wav" }, "state file it loads" },
        { { "--load-state", "s.state", "in.wav", "s.state" }, "state file it loads" },
        { { "--demo", "--save-state", "clip.wav", "clip.wav", "out.wav" }, "overwrite the input" },
        { { "--load-state", "s.state", "--save-state", "t.state", "in.wav", "out.wav" }, "" },
        { { "in.wav", "out.flac" }, "" },
        { { "in.wav", "OUT.WAV" }, "" },
        { { "in.wav", "out" }, "must end in .wav or .flac" },
        { { "in.wav", "-" }, "must end in .wav or .flac" },
        { { "in.wav", "out.wav.txt" }, "must end in .wav or .flac" },
        { { "in.wav", "preset.tavik" }, "must end in .wav or .flac" },
        { { "--", "-dash.wav", "out.wav" }, "" },
        { { "--float", "--", "--float", "out.wav" }, "" },
        { { "-dash.wav", "out.wav" }, "unknown option -dash.wav" },
        { { "--overwrite", "--allow-damaged", "--plot", "p.png", "--plot-language", "es", "in.wav", "out.wav" }, "" },
        // The picture's options without the picture would go unused.
        { { "--plot-language", "es", "in.wav", "out.wav" }, "--plot-language sets up the picture of --plot: give --plot FILE.png" },
        { { "--plot-width", "800", "in.wav", "out.wav" }, "--plot-width sets up the picture of --plot" },
        { { "--plot-language", "es", "--out-dir", folder, "a.wav" }, "give --plot" },
        // Every option that takes one value, given twice: one of them would go unused.
        { { "--key", "a.wav", "--key", "b.wav", "in.wav", "out.wav" }, "--key b.wav: --key is given once only" },
        { { "--report", "a.json", "--report=b.json", "in.wav", "out.wav" }, "--report is given once only" },
        { { "--save-state", "a.state", "--save-state", "b.state", "in.wav", "out.wav" }, "--save-state is given once only" },
        { { "--plot", "a.png", "--plot", "b.png", "in.wav", "out.wav" }, "--plot is given once only" },
        { { "--load-state", "a.state", "--load-state", "b.state", "in.wav", "out.wav" }, "--load-state is given once only" },
        { { "--out-dir", folder, "--jobs", "2", "--jobs", "3", "a.wav" }, "--jobs is given once only" },
        { { "--set", "ratio=2", "--set", "ratio=3", "in.wav", "out.wav" }, "" },
        // --list-presets prints the list and nothing else: what else is given is refused.
        { { "--list-presets", "in.wav", "out.wav" }, "--list-presets takes no files or other options" },
        { { "--list-presets", "--float" }, "--list-presets takes no files or other options" },
        { { "--list-presets", "--loud" }, "unknown option --loud" },
        { { "--force", "in.wav", "out.wav" }, "--force replaces read-only files that --overwrite would replace: give both" },
        { { "--overwrite", "--force", "in.wav", "out.wav" }, "" },
        { { "--plot-language", "fr", "in.wav", "out.wav" }, "expected en or es" },
        { { "in.wav", "out.mp3" }, "cannot write .mp3" },
        { { "in.wav", "out.OGG" }, "cannot write .ogg" },
        { { "--float", "in.wav", "out.flac" }, "FLAC holds no 32-bit float" },
        { { "--demo", "clip.flac", "out.wav" }, "demo clip is written as WAV" },
        { { "--loud", "in.wav", "out.wav" }, "unknown option" },
        { { "in.wav", "out.wav", "--plugin" }, "needs a value" },
        { { "--block", "0", "in.wav", "out.wav" }, "--block" },
        { { "--block", "12x", "in.wav", "out.wav" }, "--block" },
        { { "--float=yes", "in.wav", "out.wav" }, "takes no value" },
        { { "--set", "ratio=99", "in.wav", "out.wav" }, "out of range" },
        { { "--plot", "p.png", "--plot-width=400", "--plot-height", "8192", "--report", "r.json", "in.wav", "out.wav" }, "" },
        { { "--plot", "p.svg", "in.wav", "out.wav" }, "name it .png" },
        { { "--plot", "p.png", "--plot-width", "399", "in.wav", "out.wav" }, "--plot-width 399" },
        { { "--plot-height", "8193", "in.wav", "out.wav" }, "--plot-height 8193" },
        { { "--report", "r.csv", "in.wav", "out.wav" }, "name it .json" },
        { { "--report", "in.wav", "in.wav", "out.wav" }, "the report would overwrite the input" },
        { { "--plot", "x.png", "--report", "x.png", "in.wav", "out.wav" }, "would be one file" },
        { { "--no-loudness=1", "in.wav", "out.wav" }, "takes no value" },
        { { "--out-dir", folder, "a.wav", "b.flac", "c.aif" }, "" },
        { { "--out-dir", folder, "--jobs", "3", "a.wav" }, "" },
        { { "--out-dir", ".", "a.wav" }, "overwrite an input" },
        { { "--out-dir", folder, "x/a.wav", "y/a.aif" }, "two inputs would be written to one output" },
        { { "--out-dir", folder, "--float", "a.flac", "a.wav" }, "two inputs would be written to one output" },
        { { "--out-dir", folder, "--report", "a.wav", "a.wav" }, "the report would overwrite an input or output" },
        { { "--out-dir", folder }, "at least one INPUT" },
        { { "--out-dir", "no-such-folder", "a.wav" }, "output folder does not exist" },
        { { "--jobs", "3", "in.wav", "out.wav" }, "--jobs runs a batch" },
        { { "--key", "in.wav", "in.wav", "out.wav" }, "" },
        { { "--key=k.wav", "--demo", "out.wav" }, "" },
        { { "in.wav", "out.wav", "--key" }, "needs a value" },
        // A key that is not there is not overwritten: the render says it is not found.
        { { "--key", "./out.wav", "in.wav", "out.wav" }, "" },
        { { "--key", "k.wav", "--save-state", "k.wav", "in.wav", "out.wav" }, "the saved state would overwrite the key" },
        { { "--key", "k.wav", "--plot", "k.wav", "in.wav", "out.wav" }, "the plot would overwrite the key" },
        { { "--key", "clip.wav", "--demo", "clip.wav", "out.wav" }, "the demo clip would overwrite the key" },
        { { "--out-dir", folder, "--jobs", "257", "a.wav" }, "--jobs 257" },
        { { "--preset", "Drum Bus Punch", "in.wav", "out.wav" }, "" },
        { { "--preset=peak catcher", "--out-dir", folder, "a.wav" }, "" },
        { { "--preset", "Drum Bus", "in.wav", "out.wav" }, "unknown preset" },
        { { "--preset", "Default", "--preset", "Spoken Word", "in.wav", "out.wav" }, "one preset only" },
        { { "in.wav", "out.wav", "--preset" }, "needs a value" },
        { { "--list-presets=all" }, "takes no value" },
    };

    // The default for rows without --plugin. It is just a path here: nothing creates or loads it.
    const auto plugin = juce::File::getCurrentWorkingDirectory().getChildFile ("x.vst3");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto parsed = parseRenderOptions (c.args, plugin);

        // A refused row needs no separate check that parsing failed, because an empty error cannot
        // contain its fragment.
        if (juce::String (c.errorWord).isEmpty())
            EXPECT_TRUE (parsed.ok()) << parsed.error;
        else
            EXPECT_TRUE (parsed.error.contains (c.errorWord)) << parsed.error;
    }
}

TEST (RenderOptions, fillsTheOptions)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Sets threshold twice with another parameter between, so that the order and number of the
    // changes can be checked. The default plug-in path differs from the one given, which shows
    // that --plugin wins.
    const auto parsed = parseRenderOptions ({ "--plugin", "/opt/T.vst3", "--block", "256", "--float", "--load-state", "a.state",
                                              "--save-state", "b.state", "--set", "threshold=-30", "--set", "rms=on",
                                              "--set", "threshold=-20", "--key", "voice.wav", "in.flac", "out.wav" },
                                            cwd.getChildFile ("default.vst3"));
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    const auto& o = parsed.options;

    EXPECT_EQ (o.plugin, juce::File ("/opt/T.vst3"));
    EXPECT_EQ (o.blockSize, 256);
    EXPECT_TRUE (o.floatOutput);
    EXPECT_FALSE (o.demo);
    // Relative names come back as full paths under the current folder, while the absolute plug-in
    // path above is kept as given.
    EXPECT_EQ (o.loadState, cwd.getChildFile ("a.state"));
    EXPECT_EQ (o.saveState, cwd.getChildFile ("b.state"));
    EXPECT_EQ (o.input, cwd.getChildFile ("in.flac"));
    EXPECT_EQ (o.key, cwd.getChildFile ("voice.wav"));
    EXPECT_EQ (o.output, cwd.getChildFile ("out.wav"));
    EXPECT_EQ (o.outputFormat, OutputFormat::wav);
    // The format comes from the extension of OUTPUT in any case, so "out.Flac" means FLAC.
    EXPECT_EQ (parseRenderOptions ({ "in.wav", "out.Flac" }, cwd).options.outputFormat, OutputFormat::flac);
    ASSERT_EQ (o.changes.size(), 3u); // in order, so the last one wins
    EXPECT_EQ (o.changes[2].id, "threshold");
    EXPECT_FLOAT_EQ (o.changes[2].value, -20.0f);

    // The shortest demo line leaves nearly everything at its default. A file option that was not
    // given is an empty juce::File, which is how the rest of the checks tell "not asked for" from
    // a path.
    const auto defaults = parseRenderOptions ({ "--demo", "out.wav" }, cwd.getChildFile ("default.vst3"));
    EXPECT_EQ (defaults.options.plugin, cwd.getChildFile ("default.vst3"));
    EXPECT_EQ (defaults.options.blockSize, 512);
    // With --demo and a single name, that name is the output, and the input stays empty.
    EXPECT_EQ (defaults.options.input, juce::File());
    EXPECT_EQ (defaults.options.key, juce::File());
    EXPECT_TRUE (defaults.options.loudness);
    EXPECT_EQ (defaults.options.plot, juce::File());
    EXPECT_EQ (defaults.options.plotWidth, 1600);
    EXPECT_EQ (defaults.options.plotHeight, 600);
    EXPECT_FALSE (defaults.options.isBatch());
}

TEST (RenderOptions, fillsTheBatchOptions)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Mixes "--report=r.json" with options whose value is a separate argument. The arguments kept
    // for each file are written in one form, so "--set", "ratio=3" becomes "--set=ratio=3", and
    // --out-dir, --report, --jobs and the input names are left out of them.
    const auto parsed = parseRenderOptions ({ "--set", "ratio=3", "--out-dir", out.getFullPathName(), "--no-loudness",
                                              "--report=r.json", "--jobs", "5", "--block", "128", "a.wav", "b.FLAC" },
                                            cwd.getChildFile ("default.vst3"));
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    const auto& o = parsed.options;

    EXPECT_TRUE (o.isBatch());
    EXPECT_EQ (o.jobs, 5);
    EXPECT_FALSE (o.loudness);
    EXPECT_EQ (o.report, cwd.getChildFile ("r.json"));
    EXPECT_EQ (o.inputs, juce::Array<juce::File> ({ cwd.getChildFile ("a.wav"), cwd.getChildFile ("b.FLAC") }));
    EXPECT_EQ (batchOutputFor (o.inputs[0], o), out.getChildFile ("a.wav"));
    // The output keeps the input's base name and gets the extension of the format in lower case,
    // so b.FLAC becomes b.flac in the output folder.
    EXPECT_EQ (batchOutputFor (o.inputs[1], o), out.getChildFile ("b.flac"));

    // Each file's render gets the per-file options as given, and none of the batch's own.
    EXPECT_EQ (o.perFileArguments, juce::StringArray ({ "--set=ratio=3", "--no-loudness", "--block=128" }));

    // Without --jobs, a batch takes as many jobs as the system reports processors.
    const auto defaults = parseRenderOptions ({ "--out-dir", out.getFullPathName(), "a.wav" }, cwd);
    EXPECT_EQ (defaults.options.jobs, juce::SystemStats::getNumCpus());
}

TEST (RenderOptions, takesTheMinusSignTheReadmePrintsAndEndsOptionsAtTheDoubleDash)
{
    const ParameterTable table;
    juce::String error;
    // The three bytes are the UTF-8 form of U+2212, the typographic minus, which has to read like
    // a plain hyphen. The literal is split because a hex escape takes in all the hex digits after
    // it: written together, "\x9224" would be one escape too large for a char.
    const auto change = parseParameterChange (juce::String::fromUTF8 ("threshold=\xe2\x88\x92" "24"), table, error);
    ASSERT_TRUE (change.has_value()) << error;
    EXPECT_FLOAT_EQ (change->value, -24.0f);

    // After the double dash even "--out.wav", which looks like an option, is a file name. The dash
    // itself is not counted as one of the two names.
    const auto parsed = parseRenderOptions ({ "--", "-dash.wav", "--out.wav" }, juce::File::getCurrentWorkingDirectory().getChildFile ("x.vst3"));
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    EXPECT_EQ (parsed.options.input.getFileName(), "-dash.wav");
    EXPECT_EQ (parsed.options.output.getFileName(), "--out.wav");
}

TEST (RenderOptions, takesAPresetInAnyCaseAndKeepsWhereTheStateLoadsAmongTheSets)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The preset name has spaces around it and mixed case, and the stored one is the preset's own
    // spelling. Two --set options stand before --load-state and one after it.
    const auto parsed = parseRenderOptions ({ "--set", "ratio=3", "--preset", " mix BUS glue ", "--set", "knee=2",
                                              "--load-state", "a.state", "--set", "mix=50", "in.wav", "out.wav" },
                                            cwd.getChildFile ("x.vst3"));
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    EXPECT_EQ (parsed.options.preset, "Mix Bus Glue");
    ASSERT_EQ (parsed.options.changes.size(), 3u);
    // Counts the changes given before the state: ratio=3 and knee=2. Changes from index 2 on, here
    // mix=50, came after it. The preset between the first two is held in its own field and does
    // not add to the count.
    EXPECT_EQ (parsed.options.setsBeforeState, 2u);
    EXPECT_EQ (parseRenderOptions ({ "in.wav", "out.wav" }, cwd).options.preset, "");

    // An unknown name is refused on one line that names every preset.
    const auto unknown = parseRenderOptions ({ "--preset", "Vocal", "in.wav", "out.wav" }, cwd);
    EXPECT_FALSE (unknown.ok());
    EXPECT_FALSE (unknown.error.containsAnyOf ("\r\n"));
    // Walks the real preset list, so a preset added later must show up in the message without a
    // change to this test.
    for (const auto& preset : FactoryPresets::all)
        EXPECT_TRUE (unknown.error.contains (preset.name)) << unknown.error;

    // Asking for the list is complete by itself: no INPUT or OUTPUT is needed for the option to be
    // set.
    EXPECT_TRUE (parseRenderOptions ({ "--list-presets" }, cwd).options.listPresets);
    EXPECT_TRUE (presetList().contains ("Parallel Crush"));
}
