/*
 * Checks the figures and pictures the tool gives about a render: the printed summary, the JSON
 * report, the plot and the batch table. Most tests synthesise inputs whose level and length are
 * known in advance, run the tool as a separate process and compare its results with those values.
 * The pixel tests also build a RenderPlot of the same size and length in the test process, to find
 * the pixels to look at. The caption test calls Renderer and RenderPlot directly, without starting
 * the tool.
 */
#include "RenderTestSupport.h"

#include "RenderPlot.h"
#include "Renderer.h"
#include "editor/OstralTavikEditor.h"
#include "editor/TavikView.h"

#include <gtest/gtest.h>

#include <cmath>

#if ! JUCE_WINDOWS
 #include <csignal>
#endif

using namespace RenderTestSupport;

namespace
{
    constexpr double rate = 48000.0;

    /** A stereo 1 kHz sine at levelDbfs for each stretch of seconds (-inf: silence). */
    juce::AudioBuffer<float> stretches (std::initializer_list<std::pair<double, double>> levelsAndSeconds)
    {
        // Each stretch is truncated to whole samples before it is added, just as the fill loop
        // below does, so the buffer ends where the last stretch does. Truncating the sum instead
        // could differ by a sample.
        juce::int64 total = 0;

        for (const auto& [level, seconds] : levelsAndSeconds)
            total += static_cast<juce::int64> (seconds * rate);

        juce::AudioBuffer<float> buffer (2, static_cast<int> (total));
        buffer.clear();
        int start = 0;

        for (const auto& [level, seconds] : levelsAndSeconds)
        {
            const auto n = static_cast<int> (seconds * rate);
            const auto amplitude = std::isfinite (level) ? std::pow (10.0, level / 20.0) : 0.0;

            // The phase runs on start + i, so the sine does not jump between stretches. One cycle
            // is 48 samples and sample 12 lands on the crest, which is why tests can expect the
            // sample peak to equal the level asked for.
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, start + i, static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (start + i) / rate)));

            start += n;
        }

        return buffer;
    }

    class RenderBench : public ScratchFolder
    {
    protected:
        /** Writes `count` short, different programmes as in-N.wav and returns their paths. */
        juce::StringArray writeInputs (int count, const juce::String& prefix = "in-")
        {
            // Both the first level and the second length depend on i, so the files differ: in-0
            // has 1 s at -30 dBFS and 1 s at -6, in-2 has 1 s at -14 and 1.5 s at -6. A count of 5
            // would ask for +2 dBFS, beyond full scale.
            juce::StringArray paths;

            for (int i = 0; i < count; ++i)
            {
                const auto name = prefix + juce::String (i) + ".wav";
                writeWav (file (name), stretches ({ { -30.0 + 8.0 * i, 1.0 }, { -6.0, 1.0 + 0.25 * i } }), rate, 24);
                paths.add (path (name));
            }

            return paths;
        }
    };

    // A loose test, strong red with weak green, so a blended shade can still count as a bar;
    // isBackground() accepts one exact colour.
    bool isBar (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 120; }
    bool isBackground (juce::Colour c) { return c.getPixelARGB().getNativeARGB() == Palette::background.getPixelARGB().getNativeARGB(); }
}

// Renders one signal that stays under the threshold and one with a known loud stretch, then reads
// the printed summary. Numbers are found by the label in front of them; a missing label gives an
// empty string, which reads as 0.0 and misses the -23 and 4.0 expected.
TEST_F (RenderBench, summarisesLoudnessAndTimeReducing)
{
    // 6 s at -23 dBFS, under the default threshold: nothing to reduce, loudness as the EBU has it.
    writeWav (file ("quiet.wav"), stretches ({ { -23.0, 6.0 } }), rate, 24);
    const auto quiet = runTool (withPlugin ({ path ("quiet.wav"), path ("quiet-out.wav") }), folder);
    ASSERT_EQ (quiet.exitCode, 0) << quiet.err;

    for (const auto* line : { "length    6.00 s", "input     peak -23.0 dBFS", "largest gain reduction (measured) 0.0 dB",
                              "more than 1 dB for 0.0 s (0%)", "true peak -23.0 dBTP", "realtime factor" })
        EXPECT_TRUE (quiet.out.contains (line)) << line << "\n" << quiet.out;

    // The meter's histogram reads in 0.1 LU steps, so the one-decimal line may show -22.9.
    EXPECT_NEAR (quiet.out.fromFirstOccurrenceOf ("loudness  in  ", false, false).getDoubleValue(), -23.0, 0.15) << quiet.out;
    EXPECT_NEAR (quiet.out.fromFirstOccurrenceOf ("max momentary ", false, false).getDoubleValue(), -23.0, 0.1) << quiet.out;

    // 2 s quiet, then 4 s well over a -30 dB threshold at 4:1: reduced by far more than 6 dB for those 4 s.
    writeWav (file ("loud.wav"), stretches ({ { -40.0, 2.0 }, { -6.0, 4.0 } }), rate, 24);
    // -6 dBFS lies 24 dB over the threshold, so 4:1 aims at 18 dB of reduction, well clear of the
    // 1, 3 and 6 dB marks checked below.
    const auto loud = runTool (withPlugin ({ "--set", "threshold=-30", "--set", "ratio=4", path ("loud.wav"), path ("loud-out.wav") }), folder);
    ASSERT_EQ (loud.exitCode, 0) << loud.err;

    for (const auto* over : { "more than 1 dB for ", "3 dB for ", "6 dB for " })
    {
        const auto seconds = loud.out.fromFirstOccurrenceOf (over, false, false).getDoubleValue();
        EXPECT_NEAR (seconds, 4.0, 0.2) << over << "\n" << loud.out;
    }

    const auto loudnessIn = loud.out.fromFirstOccurrenceOf ("loudness  in  ", false, false).getDoubleValue();
    // The run of spaces singles out the second loudness row, where the word loudness is not
    // repeated.
    const auto loudnessOut = loud.out.fromFirstOccurrenceOf ("            out ", false, false).getDoubleValue();
    EXPECT_LT (loudnessOut, loudnessIn - 3.0) << loud.out;

    // Without loudness, no loudness line and no loudness work.
    const auto without = runTool (withPlugin ({ "--no-loudness", path ("quiet.wav"), path ("quiet-unmeasured.wav") }), folder);
    ASSERT_EQ (without.exitCode, 0) << without.err;
    EXPECT_FALSE (without.out.contains ("LUFS")) << without.out;
}

// Checks the report's gain reduction for dry, parallel and fully wet settings on one signal. The
// largest figure is only held between bounds, while the time over 1 dB must match the loud stretch
// or be zero.
TEST_F (RenderBench, measuresTheBlendsReductionWhenMixIsUnder100)
{
    // 2 s under the threshold, then 4 s well over it. The make-up of the wet
    // part alone is not reduction: the quiet stretch reads none.
    writeWav (file ("in.wav"), stretches ({ { -40.0, 2.0 }, { -6.0, 4.0 } }), rate, 24);

    struct Case
    {
        juce::StringArray sets;
        // The upper bound comes before the lower one: 30.0, 3.0, 4.0 means at most 30 dB, at least
        // 3 dB, and more than 1 dB for 4 s.
        double largestAtMost, largestAtLeast, secondsOver1Db;
    };
    // At mix=0 the 12 dB of make-up sits in a wet part that is not heard, so the largest reduction
    // may not exceed 0.05 dB.
    const Case cases[] = {
        { { "mix=0", "makeup=12" }, 0.05, 0.0, 0.0 },                     // the input passes untouched
        { { "mix=40", "makeup=20", "ratio=20" }, 30.0, 3.0, 4.0 },        // parallel: only the loud part
        { { "mix=100", "makeup=6" }, 30.0, 6.0, 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sets.joinIntoString (" "));
        // --overwrite is needed because out.wav and r.json from one case are still there in the
        // next.
        juce::StringArray args { "--no-loudness", "--overwrite", "--set", "threshold=-30" };
        for (const auto& set : c.sets)
            args.addArray ({ "--set", set });
        args.addArray ({ "--report", path ("r.json"), path ("in.wav"), path ("out.wav") });
        const auto result = runTool (withPlugin (args), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto reduction = juce::JSON::parse (file ("r.json"))["files"][0]["gainReduction"];
        EXPECT_LE (static_cast<double> (reduction["largestDb"]), c.largestAtMost);
        EXPECT_GE (static_cast<double> (reduction["largestDb"]), c.largestAtLeast);
        EXPECT_NEAR (static_cast<double> (reduction["secondsOver1Db"]), c.secondsOver1Db, 0.2);
    }
}

// Uses a steady tone so that the figures follow from the input: peak and loudness of -23, a length
// of 4 s, and reduction for that whole length, as -23 dBFS is 17 dB over the threshold. The
// output's loudness and the processing time are only bounded.
TEST_F (RenderBench, writesAReportWithEveryFigure)
{
    writeWav (file ("in.wav"), stretches ({ { -23.0, 4.0 } }), rate, 24);
    const auto result = runTool (withPlugin ({ "--set", "threshold=-40", "--report", path ("report.json"),
                                               path ("in.wav"), path ("out.wav") }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto report = juce::JSON::parse (file ("report.json"));
    EXPECT_EQ (report["schema"].toString(), "tavik-render-report");
    EXPECT_EQ (static_cast<int> (report["version"]), 1);
    EXPECT_EQ (static_cast<int> (report["rendered"]), 1);
    EXPECT_EQ (static_cast<int> (report["failed"]), 0);
    ASSERT_EQ (report["files"].size(), 1);

    const auto entry = report["files"][0];
    EXPECT_EQ (entry["status"].toString(), "ok");
    EXPECT_EQ (entry["input"]["path"].toString(), path ("in.wav"));
    EXPECT_EQ (entry["output"]["path"].toString(), path ("out.wav"));
    EXPECT_NEAR (static_cast<double> (entry["input"]["loudness"]["integratedLufs"]), -23.0, 0.1);
    EXPECT_NEAR (static_cast<double> (entry["input"]["samplePeakDbfs"]), -23.0, 0.05);
    EXPECT_LT (static_cast<double> (entry["output"]["loudness"]["integratedLufs"]), -23.5);
    EXPECT_NEAR (static_cast<double> (entry["settings"]["threshold"]), -40.0, 1.0e-3);
    EXPECT_NEAR (static_cast<double> (entry["lengthSeconds"]), 4.0, 1.0e-6);
    EXPECT_EQ (static_cast<int> (entry["format"]["sampleRate"]), 48000);
    EXPECT_GT (static_cast<double> (entry["gainReduction"]["largestDb"]), 3.0);
    EXPECT_NEAR (static_cast<double> (entry["gainReduction"]["secondsOver1Db"]), 4.0, 0.2);
    EXPECT_GT (static_cast<double> (entry["timing"]["processingSeconds"]), 0.0);

    // Silence has no loudness: null, never a made-up number.
    writeWav (file ("silent.wav"), stretches ({ { -INFINITY, 1.0 } }), rate, 24);
    ASSERT_EQ (runTool (withPlugin ({ "--report", path ("silent.json"), path ("silent.wav"), path ("silent-out.wav") }), folder).exitCode, 0);
    const auto silent = juce::JSON::parse (file ("silent.json"))["files"][0];
    // A JSON null parses to a void var, which is what tells no figure from a measured 0.0.
    EXPECT_TRUE (silent["input"]["loudness"]["integratedLufs"].isVoid());
    EXPECT_TRUE (silent["input"]["samplePeakDbfs"].isVoid());
}

// Reads single pixels of the finished picture at times whose content is known. A bar needs signal
// over the threshold, while the level needs only signal, so the -50 dBFS stretch tells the two
// apart.
TEST_F (RenderBench, plotShowsBarsWhereTheSignalIsLoud)
{
    // Silence, loud, silence, quiet: bars only in the loud stretch.
    writeWav (file ("in.wav"), stretches ({ { -INFINITY, 3.0 }, { -6.0, 3.0 }, { -INFINITY, 3.0 }, { -50.0, 3.0 } }), rate, 24);
    constexpr int width = 900, height = 420;
    const auto result = runTool (withPlugin ({ "--set", "threshold=-30", "--set", "ratio=8", "--plot", path ("plot.png"),
                                               "--plot-width", juce::String (width), "--plot-height", juce::String (height),
                                               path ("in.wav"), path ("out.wav") }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto image = juce::ImageFileFormat::loadFrom (file ("plot.png"));
    ASSERT_EQ (image.getWidth(), width);
    ASSERT_EQ (image.getHeight(), height);

    // Must have the size and length of the rendered picture, here 12 s or 576000 samples. A
    // mismatch would shift the columns and rows sampled below.
    const RenderPlot geometry (width, height, static_cast<juce::int64> (12.0 * rate), rate);
    const auto area = geometry.plotArea();
    // Bars are looked for just under the top edge and the level just above the bottom one, where
    // even -50 dBFS has to show.
    const auto barRow = area.getY() + 3;
    const auto peakRow = area.getBottom() - 4;

    struct Probe
    {
        double seconds;
        bool bar, level;
    };

    // The times are the middles of the four 3 s stretches, away from the changes at their edges.
    for (const auto& probe : { Probe { 1.5, false, false }, Probe { 4.5, true, true }, Probe { 7.5, false, false },
                               Probe { 10.5, false, true } })
    {
        SCOPED_TRACE (probe.seconds);
        const auto x = geometry.xForSeconds (probe.seconds);
        EXPECT_EQ (isBar (image.getPixelAt (x, barRow)), probe.bar) << image.getPixelAt (x, barRow).toString();
        EXPECT_EQ (isBackground (image.getPixelAt (x, peakRow)), ! probe.level) << image.getPixelAt (x, peakRow).toString();
    }

    // The threshold line at -30 dBFS, in the editor's bright accent, across the level band.
    const auto levelTop = geometry.levelBandTop();
    const auto thresholdRow = static_cast<int> (levelTop + 0.5f * (static_cast<float> (area.getBottom()) - levelTop));
    // Taken at 1.5 s, in the silence, where neither a bar nor the level is drawn over the line.
    const auto line = image.getPixelAt (geometry.xForSeconds (1.5), thresholdRow);
    EXPECT_EQ (line.getPixelARGB().getNativeARGB(), OstralTavikEditor::accentColours.bright.getPixelARGB().getNativeARGB())
        << line.toString();
}

TEST_F (RenderBench, refusesBadPlotReportAndBatchArgumentsWithOneLine)
{
    writeWav (file ("a.wav"), stretches ({ { -20.0, 0.5 } }), rate, 24);
    ASSERT_TRUE (file ("sub").createDirectory());
    writeWav (file ("sub/a.wav"), stretches ({ { -20.0, 0.5 } }), rate, 24);
    ASSERT_TRUE (file ("out").createDirectory());
    // Taken once the inputs exist and compared after each case, so a file left behind by a refusal
    // is noticed in the case that made it.
    const auto before = contents();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    // Some rows also fix which complaint wins: a plot and report both named o.png, or a plot named
    // a.wav, are refused for the clash and not for the extension. a.wav and sub/a.wav share a
    // name, so into out they collide, while into sub the first would land on the second. A bad
    // --plot-height is refused even without --plot.
    const Case cases[] {
        { { "--plot", path ("p.jpg"), path ("a.wav"), path ("o.wav") }, "--plot writes a PNG image: name it .png" },
        { { "--plot", path ("none/p.png"), path ("a.wav"), path ("o.wav") }, "output folder does not exist" },
        { { "--plot-width", "10", "--plot", path ("p.png"), path ("a.wav"), path ("o.wav") }, "--plot-width 10: expected a whole number of pixels" },
        { { "--plot-height", "tall", path ("a.wav"), path ("o.wav") }, "--plot-height tall: expected" },
        { { "--report", path ("r.txt"), path ("a.wav"), path ("o.wav") }, "--report writes JSON: name it .json" },
        { { "--plot", path ("o.png"), "--report", path ("o.png"), path ("a.wav"), path ("o.wav") }, "the plot and the report would be one file" },
        { { "--report", path ("a.json"), "--plot", path ("a.wav"), path ("a.wav"), path ("o.wav") }, "the plot would overwrite the input" },
        { { "--report", path ("o.wav"), path ("a.wav"), path ("o.wav") }, "the report would overwrite the output" },
        { { "--jobs", "2", path ("a.wav"), path ("o.wav") }, "--jobs runs a batch: give --out-dir DIR" },
        { { "--jobs", "0", "--out-dir", path ("out"), path ("a.wav") }, "--jobs 0: expected a whole number from 1 to 256" },
        { { "--out-dir", path ("missing"), path ("a.wav") }, "output folder does not exist" },
        { { "--out-dir", path ("out") }, "--out-dir needs at least one INPUT" },
        { { "--out-dir", path ("out"), path ("a.wav"), path ("sub/a.wav") }, "two inputs would be written to one output" },
        { { "--out-dir", path ("sub"), path ("a.wav"), path ("sub/a.wav") }, "the output would overwrite an input" },
        { { "--out-dir", path ("out"), "--plot", path ("p.png"), path ("a.wav") }, "--plot draws one render: not with --out-dir" },
        { { "--out-dir", path ("out"), "--demo", path ("a.wav") }, "--demo renders one clip: not with --out-dir" },
        { { "--out-dir", path ("out"), "--save-state", path ("s.bin"), path ("a.wav") }, "--save-state saves one render's state" },
        { { "--out-dir", path ("out"), "--report", path ("none/r.json"), path ("a.wav") }, "output folder does not exist" },
        { { "--out-dir", path ("out"), "--report", path ("sub"), path ("a.wav") }, "the report must be a regular file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = runTool (withPlugin (c.args), folder);
        EXPECT_NE (result.exitCode, 0);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
        EXPECT_EQ (contents(), before);
        EXPECT_TRUE (file ("out").findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
    }
}

// Puts one unreadable file among good ones: the batch has to carry on, return 1 and still keep an
// entry for each input in the report.
TEST_F (RenderBench, batchRendersEveryGoodFileAndReportsTheBadOne)
{
    auto inputs = writeInputs (3);
    ASSERT_TRUE (file ("broken.wav").replaceWithText ("not audio"));
    // The order is now in-0, broken, in-1, in-2. Index 1 is therefore the bad file, and inputs[2]
    // is in-1.wav, which the last check compares with out/in-1.wav.
    inputs.insert (1, path ("broken.wav"));
    ASSERT_TRUE (file ("out").createDirectory());

    juce::StringArray args { "--set", "threshold=-24", "--jobs", "2", "--out-dir", path ("out"), "--report", path ("batch.json") };
    args.addArray (inputs);
    const auto result = runTool (withPlugin (args), folder);

    EXPECT_EQ (result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE (result.err.contains ("FAILED broken.wav: ")) << result.err;
    EXPECT_TRUE (result.err.contains ("1 of 4 files failed")) << result.err;
    EXPECT_TRUE (result.out.contains ("3 rendered, 1 failed")) << result.out;
    EXPECT_EQ (file ("out").findChildFiles (juce::File::findFilesAndDirectories, false).size(), 3);
    EXPECT_FALSE (file ("out/broken.wav").exists());

    const auto report = juce::JSON::parse (file ("batch.json"));
    ASSERT_EQ (report["files"].size(), 4);
    EXPECT_EQ (static_cast<int> (report["failed"]), 1);

    // In input order, each with its own figures; the bad one says why.
    for (int i = 0; i < 4; ++i)
    {
        const auto entry = report["files"][i];
        EXPECT_EQ (entry["input"]["path"].toString(), inputs[i]);
        EXPECT_EQ (entry["status"].toString(), i == 1 ? "failed" : "ok");
    }

    EXPECT_TRUE (report["files"][1]["error"].toString().contains ("is not in a format this tool reads"));
    // in-0 and in-1 start at -30 and -22 dBFS and differ in length, so equal loudness here would
    // point to one file's figures in both entries.
    EXPECT_NE (report["files"][0]["input"]["loudness"]["integratedLufs"], report["files"][2]["input"]["loudness"]["integratedLufs"]);

    // Each output is what a render of that file alone gives.
    const auto single = runTool (withPlugin ({ "--set", "threshold=-24", inputs[2], path ("single.wav") }), folder);
    ASSERT_EQ (single.exitCode, 0) << single.err;
    EXPECT_TRUE (file ("single.wav").hasIdenticalContentTo (file ("out/in-1.wav")));
}

#if ! JUCE_WINDOWS
// Waits until both renders have a file in out before sending SIGTERM. A signal sent earlier could
// stop the batch with nothing to remove, and the empty folder would then prove nothing.
TEST_F (RenderBench, aStoppedBatchStopsEveryRenderAndLeavesNoOutput)
{
    // Long enough at one sample per block to be caught mid-render.
    writeWav (file ("long-a.wav"), stretches ({ { -6.0, 30.0 } }), rate, 16);
    writeWav (file ("long-b.wav"), stretches ({ { -12.0, 30.0 } }), rate, 16);
    ASSERT_TRUE (file ("out").createDirectory());

    // No report exists beforehand, so the stopped batch is expected to write one, with both files
    // marked as failed.
    const auto batch = startTool (withPlugin ({ "--block", "1", "--jobs", "2", "--out-dir", path ("out"), "--report",
                                                path ("report.json"), path ("long-a.wav"), path ("long-b.wav") }));
    ASSERT_GT (batch.pid, 0);

    ASSERT_EQ (waitForFiles (file ("out"), 2), 2) << "the renders never started";
    ASSERT_EQ (kill (batch.pid, SIGTERM), 0);
    const auto result = finishTool (batch);

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("2 of 2 files failed")) << result.err;
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The report says what became of each file.
    const auto report = juce::JSON::parse (file ("report.json"));
    EXPECT_EQ (static_cast<int> (report["failed"]), 2);
    EXPECT_TRUE (report["files"][0]["error"].toString().contains ("cancelled")) << report["files"][0]["error"].toString();
}

// Compares a batch run one job at a time with the same renders spread over GNU Parallel's job
// slots, so parallel has to be installed where this runs. The --set values are written out in both
// command lines and must be kept equal, or the files differ for that reason alone.
TEST_F (RenderBench, gnuParallelGivesTheSameFilesAsOneBatch)
{
    const auto inputs = writeInputs (4);
    ASSERT_TRUE (file ("batch").createDirectory());
    ASSERT_TRUE (file ("spread").createDirectory());

    juce::StringArray args { "--set", "ratio=6", "--set", "threshold=-26", "--jobs", "1", "--out-dir", path ("batch") };
    args.addArray (inputs);
    const auto batch = runTool (withPlugin (args), folder);
    ASSERT_EQ (batch.exitCode, 0) << batch.err;

    // The README's recipe, with local job slots standing in for machines.
    auto command = juce::String ("parallel --will-cite --halt now,fail=1 -j2 -q ") + shellQuote (TAVIK_RENDER_EXE) + " --plugin "
                 + shellQuote (builtBundle().getFullPathName()) + " --set ratio=6 --set threshold=-26 {} "
                 + shellQuote (path ("spread")) + "/{/.}.wav :::";

    // Each argument after ::: becomes one job. {} stands for its path and {/.} for its name
    // without folder or extension, so in-2.wav is rendered to spread/in-2.wav.
    for (const auto& input : inputs)
        command << " " << shellQuote (input);

    command << " > /dev/null 2> " << shellQuote (path ("parallel-err.txt"));
    ASSERT_EQ (exitCodeOf (std::system (command.toRawUTF8())), 0) << file ("parallel-err.txt").loadFileAsString();

    for (const auto& input : inputs)
    {
        const auto name = juce::File (input).getFileNameWithoutExtension() + ".wav";
        SCOPED_TRACE (name);
        ASSERT_TRUE (file ("batch/" + name).existsAsFile());
        EXPECT_TRUE (file ("spread/" + name).hasIdenticalContentTo (file ("batch/" + name)));
    }
}
#endif

#if ! JUCE_WINDOWS
// Measures each row's width in terminal columns up to its status and compares it with the
// header's. Byte or character counts would not do, as the names mix marks that take no column with
// characters that take two.
TEST_F (RenderBench, theBatchTableStaysAlignedWhateverTheNamesAndShowsLineBreaksEscaped)
{
    // Names as users have them: accented (composed and decomposed), East Asian,
    // too long for the column, and one with a line break.
    const juce::StringArray names {
        "plain.wav",
        juce::CharPointer_UTF8 ("caf\xc3\xa9.wav"),
        juce::CharPointer_UTF8 ("cafe\xcc\x81 noir.wav"),
        juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.wav"),
        juce::CharPointer_UTF8 ("\xe9\x95\xb7\xe3\x81\x84\xe5\x90\x8d\xe5\x89\x8d\xe9\x95\xb7\xe3\x81\x84\xe5\x90\x8d\xe5\x89\x8d\xe9\x95\xb7\xe3\x81\x84\xe5\x90\x8d\xe5\x89\x8d\xe9\x95\xb7\xe3\x81\x84.wav"),
        "line\nbreak.wav",
    };

    juce::StringArray args { "--no-loudness", "--out-dir", path ("out") };
    ASSERT_TRUE (file ("out").createDirectory());

    for (const auto& name : names)
    {
        writeWav (file (name), stretches ({ { -12.0, 0.2 } }), rate, 24);
        args.add (path (name));
    }

    const auto result = runTool (withPlugin (args), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // Columns on a terminal: a combining accent takes none, an East Asian character two.
    const auto columns = [] (const juce::String& line)
    {
        auto width = 0;
        for (auto p = line.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // The ranges cover the names used here, not Unicode at large. The decomposed cafe name
            // has 14 characters but takes 13 columns, and the three-character East Asian name
            // takes 6 before its .wav.
            width += (c >= 0x300 && c <= 0x36f) ? 0 : (c >= 0x3000 && c <= 0x9fff) ? 2 : 1;
        }
        return width;
    };

    juce::StringArray lines;
    lines.addLines (result.out);
    const auto header = 1; // under the "batch" line
    ASSERT_TRUE (lines[header].contains ("in LUFS")) << result.out;
    // The width of all that stands left of the word status is where each row's ok has to begin.
    const auto statusColumn = columns (lines[header].upToFirstOccurrenceOf ("status", false, false));

    for (int i = 0; i < names.size(); ++i)
    {
        const auto& row = lines[header + 1 + i];
        SCOPED_TRACE (row);
        ASSERT_TRUE (row.endsWith ("  ok"));
        EXPECT_EQ (columns (row.dropLastCharacters (2)), statusColumn);
    }

    // The totals follow straight after the rows, so a raw line break printed from a name would
    // push this line down and fail the check.
    EXPECT_TRUE (lines[header + 1 + names.size()].contains (juce::String (names.size()) + " rendered")) << result.out;
    EXPECT_TRUE (result.out.contains ("line\\nbreak.wav")) << result.out;
    EXPECT_TRUE (result.err.contains ("line\\nbreak.wav -> ")) << result.err;
    EXPECT_EQ (result.errLines().size(), 1 + names.size()) << "one line per file: " << result.err;
}
#endif

// At 48 kHz one second holds 375 measurements of 128 samples, so about four neighbouring columns
// have to share each one. A plot that drew only the column a measurement falls in would leave
// gaps.
TEST_F (RenderBench, aShortFilesPlotDrawsEveryColumn)
{
    // One second over 1536 columns: fewer 128-sample measurements than columns.
    writeWav (file ("in.wav"), stretches ({ { -6.0, 1.0 } }), rate, 24);
    const auto result = runTool (withPlugin ({ "--set", "threshold=-30", "--set", "ratio=8", "--plot", path ("plot.png"),
                                               path ("in.wav"), path ("out.wav") }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto image = juce::ImageFileFormat::loadFrom (file ("plot.png"));
    const RenderPlot geometry (RenderPlot::defaultWidth, RenderPlot::defaultHeight, static_cast<juce::int64> (rate), rate);
    const auto area = geometry.plotArea();
    // Empty columns are gathered and reported in one failure, so that the pattern of the gaps can
    // be seen.
    juce::StringArray gaps;

    // After the attack, every column shows the reduction and the level.
    for (auto x = geometry.xForSeconds (0.05); x < area.getRight(); ++x)
        if (! isBar (image.getPixelAt (x, area.getY() + 3)) || isBackground (image.getPixelAt (x, area.getBottom() - 4)))
            gaps.add (juce::String (x));

    EXPECT_TRUE (gaps.isEmpty()) << gaps.size() << " columns left empty, at x = " << gaps.joinIntoString (" ");
}

// Fills in a summary by hand, so that a three-hour length can be checked without rendering one.
TEST_F (RenderBench, thePlotsCaptionKeepsEverySettingAndReadsTimesAsTheTitleDoes)
{
    // Three hours and twenty seconds, reducing for all but the last ten minutes.
    RenderSummary summary;
    summary.input = file ("long.wav");
    summary.output = file ("long-out.wav");
    summary.sampleRate = rate;
    summary.lengthInSamples = static_cast<juce::int64> ((3.0 * 3600.0 + 20.0) * rate);
    // 10820 - 600 = 10220 s, which has to read 2:50:20 and 94% in the caption.
    summary.secondsOver1Db = 3.0 * 3600.0 + 20.0 - 600.0;
    summary.settings = { "Threshold -18.0 dB", "Ratio 4.0:1", "Attack 10.0 ms", "Release 300 ms", "Auto Release Off", "Knee 6.0 dB",
                         "Makeup 0.0 dB", "Auto Makeup Off", "Mix 100 %", "Sidechain HPF 20 Hz", "Stereo Link 100 %",
                         "RMS Detector Off", "Output 0.0 dB", "Bypass Off", "External Key On" };
    const auto caption = Renderer::plotCaption (summary);
    EXPECT_TRUE (caption[0].contains ("3:00:20")) << caption[0];
    EXPECT_TRUE (caption[caption.size() - 1].contains ("1 dB for 2:50:20 (94%)")) << caption[caption.size() - 1];

    // The last setting, the key's switch, must show on the default-sized picture.
    RenderPlot plot (RenderPlot::defaultWidth, RenderPlot::defaultHeight, summary.lengthInSamples, rate);
    auto off = caption;
    // The settings are expected in the caption's second line. If the switch were missing there,
    // replace() would change nothing, both pictures would be equal and the check below would fail.
    off.set (1, caption[1].replace ("External Key On", "External Key Off"));
    // One plot draws both captions, so the switch is the only difference between the two pictures.
    // Text cut off before it would give equal images.
    EXPECT_NE (RenderPlot::encodePng (plot.draw (caption, -18.0f)), RenderPlot::encodePng (plot.draw (off, -18.0f)));
}
