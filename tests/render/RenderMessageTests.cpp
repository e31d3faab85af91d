/*
 * Runs the command-line tool on files in a scratch folder and judges it by its exit code, its
 * error or help text and what the folder holds afterwards. Most of the tests are tables: one loop
 * passes each row's arguments through withPlugin and runTool, then compares the result with the
 * row. Refusals go through expectOneLine, and the tests that guard existing files also compare a
 * snapshot from contents() before and after a run. Rows share one folder, so what an earlier row
 * left there is still present for the next.
 */
#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

// A refusal names what is really wrong, on one line, and leaves every file as it was.

using namespace RenderTestSupport;

namespace
{
    using RenderMessages = ScratchFolder;

    // The line count is an ASSERT, which leaves this helper but not the test that called it. The
    // caller's checks on the folder therefore still run after a wrong message.
    void expectOneLine (const ToolResult& result, int exitCode, const juce::String& says)
    {
        EXPECT_EQ (result.exitCode, exitCode) << result.err;
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains (says)) << result.err;
    }
}

TEST_F (RenderMessages, refusalsNameTheRealCause)
{
    // 4800 frames at 48 kHz are a tenth of a second, enough for a valid input while keeping the
    // many runs short.
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, 48000.0, 7), 48000.0, 24);
    // Two rows give this existing file as OUTPUT without --overwrite. They expect the missing
    // input or state to be named, so a complaint about the taken name would fail them.
    file ("taken.wav").replaceWithText ("the user's own");
    ASSERT_TRUE (file ("album").createDirectory());
    const auto in = path ("in.wav");

    // In these rows exit code 2 goes with faults that show in the arguments themselves, such as an
    // empty name, and 1 with those that depend on what is on the disk, such as a missing folder.
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        juce::String says;
    };

    const Case cases[] {
        // A folder as OUTPUT is not a naming slip.
        { { in, path ("album") }, 1, "is a folder: give a file name ending in .wav or .flac" },
        // An unset variable gives "", which is not the current folder.
        { { "", path ("o.wav") }, 2, "INPUT is an empty name (an unset variable?)" },
        { { in, "" }, 2, "OUTPUT is an empty name (an unset variable?)" },
        { { "--out-dir", path ("album"), in, "" }, 2, "INPUT is an empty name" },
        // "x.wav/" names a folder: no file "x.wav" may appear.
        { { in, path ("x.wav") + "/" }, 2, "ends in /, so it names a folder" },
        { { "--report", path ("r.json") + "/", in, path ("o.wav") }, 2, "ends in /, so it names a folder" },
        // What is missing is the input, not room for the output.
        { { path ("gone.wav"), path ("taken.wav") }, 1, "input not found: '" + path ("gone.wav") + "'" },
        { { "--load-state", path ("gone.tavik"), in, path ("taken.wav") }, 1, "cannot read state file '" + path ("gone.tavik") + "': it does not exist" },
        // A state's folder is the state's, not the output's.
        { { "--save-state", path ("none/st.tavik"), in, path ("o.wav") }, 1, "the saved state's output folder does not exist" },
        { { "--plot", path ("none/p.png"), in, path ("o.wav") }, 1, "the plot's output folder does not exist" },
        { { "--report", path ("none/r.json"), "--out-dir", path ("album"), in }, 1, "the report's output folder does not exist" },
        // A state under an audio name would lie about what it holds.
        { { "--save-state", path ("st.wav"), in, path ("o.wav") }, 2, "--save-state writes the plug-in's state, not wav" },
        { { "--save-state", path ("st.FLAC"), in, path ("o.wav") }, 2, "--save-state writes the plug-in's state, not flac" },
    };

    // Taken once, after the setup, so all rows are held to the same state. A file left behind by
    // one refusal fails that row and the ones after it too.
    const auto before = contents();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        expectOneLine (runTool (withPlugin (c.args), folder), c.exitCode, c.says);
        EXPECT_EQ (contents(), before);
        EXPECT_EQ (file ("taken.wav").loadFileAsString(), "the user's own");
    }
}

TEST_F (RenderMessages, thePlotLanguageTakesAnyCaseAsPresetsDo)
{
    // The three accepted runs write the same p.png and o.wav, which is why they pass --overwrite.
    // The refused one has names of its own.
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, 48000.0, 7), 48000.0, 24);

    for (const auto* language : { "ES", "Es", "EN" })
    {
        SCOPED_TRACE (language);
        const auto result = runTool (withPlugin ({ "--overwrite", "--plot-language", language, "--plot", path ("p.png"),
                                                   path ("in.wav"), path ("o.wav") }), folder);
        EXPECT_EQ (result.exitCode, 0) << result.err;
    }

    expectOneLine (runTool (withPlugin ({ "--plot-language", "de", "--plot", path ("p2.png"), path ("in.wav"), path ("o2.wav") }), folder),
                   2, "expected en or es");
}

TEST_F (RenderMessages, aValueBetweenTheParametersStepsIsNamedWithTheValueUsed)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, 48000.0, 7), 48000.0, 24);

    // A value off the steps is rounded and noted but not refused, so the exit code stays 0 for all
    // rows. -24.05 lies midway between -24.1 and -24.0, and its expected text stops before the
    // value used, leaving the direction of rounding open. 1.2s is 1200 ms, a whole step, so it
    // brings no note.
    struct Case
    {
        const char* set;
        const char* note; // empty: the value is one of the steps, and nothing is said
    };

    const Case cases[] {
        { "mix=33.3", "Mix moves in steps of 1 %, so 33 % is used" },
        { "release=300.6ms", "Release moves in steps of 1 ms, so 301 ms is used" },
        { "threshold=-24.05", "Threshold moves in steps of 0.1 dB" },
        { "mix=33", "" },
        { "threshold=-24.3", "" },
        { "release=1.2s", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        const auto result = runTool (withPlugin ({ "--overwrite", "--set", c.set, path ("in.wav"), path ("o.wav") }), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        if (juce::String (c.note).isEmpty())
        {
            EXPECT_TRUE (result.errLines().isEmpty()) << result.err;
        }
        else
        {
            ASSERT_EQ (result.errLines().size(), 1) << result.err;
            // The note repeats the setting as it was typed, unit included, for example "--set
            // release=300.6ms".
            EXPECT_TRUE (result.err.startsWith ("tavik-render: note: --set " + juce::String (c.set))) << result.err;
            EXPECT_TRUE (result.err.contains (c.note)) << result.err;
        }
    }
}

TEST_F (RenderMessages, helpGivesTheRangeOfEveryNumberOption)
{
    const auto help = runTool ({ "--help" }, folder);
    ASSERT_EQ (help.exitCode, 0);
    juce::StringArray lines;
    lines.addLines (help.out);

    for (const auto& [option, range] : { std::pair { "--jobs N", "1 to 256" }, std::pair { "--block N", "1 to 65536" },
                                         std::pair { "--plot-width N", "400 to 8192" }, std::pair { "--plot-height N", "300 to 8192" } })
    {
        SCOPED_TRACE (option);
        juce::String line;

        // The two leading spaces and the one after the option pick out the line that describes it,
        // not a mention elsewhere in the text. If no line matches, the string stays empty and the
        // range check below fails.
        for (const auto& l : lines)
            if (l.startsWith ("  " + juce::String (option) + " "))
                line = l;

        EXPECT_TRUE (line.contains (range)) << option << " in:\n" << help.out;
    }
}

#if JUCE_LINUX
TEST_F (RenderMessages, anImmutableOrAppendOnlyFileIsNamedSoAndKept)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, 48000.0, 7), 48000.0, 24);

    // Setting the attributes takes root and a file system that has them.
    if (geteuid() != 0 || std::system (("chattr +i " + path ("in.wav").quoted() + " 2> /dev/null").toRawUTF8()) != 0)
        GTEST_SKIP() << "chattr +i needs root and a file system with attributes";

    // Undoes the probe above, which made in.wav immutable. Left so, the file could not be deleted
    // with the scratch folder.
    ASSERT_EQ (std::system (("chattr -i " + path ("in.wav").quoted()).toRawUTF8()), 0);

    for (const auto& [flag, word] : { std::pair { "+i", "is immutable (chattr +i)" }, std::pair { "+a", "is append-only (chattr +a)" } })
    {
        SCOPED_TRACE (flag);
        const auto target = file ("kept.wav");
        target.replaceWithText ("the user's own");
        ASSERT_EQ (std::system (("chattr " + juce::String (flag) + " " + target.getFullPathName().quoted()).toRawUTF8()), 0);

        // The second list adds --overwrite and --force, and the same refusal is expected: neither
        // option gets past these attributes.
        for (const auto& args : { juce::StringArray { path ("in.wav"), target.getFullPathName() },
                                  juce::StringArray { "--overwrite", "--force", path ("in.wav"), target.getFullPathName() } })
        {
            SCOPED_TRACE (args[0]);
            const auto before = contents();
            expectOneLine (runTool (withPlugin (args), folder), 1, word);
            EXPECT_EQ (contents(), before);
        }

        // Dropping the plus turns "+i" into "chattr -i". This has to come before the next pass,
        // which writes the same file again, and before the folder is cleared away. A failed check
        // in the inner loop does not skip it, since none there ends the test.
        ASSERT_EQ (std::system (("chattr -" + juce::String (flag).substring (1) + " " + target.getFullPathName().quoted()).toRawUTF8()), 0);
        EXPECT_EQ (target.loadFileAsString(), "the user's own");
    }
}
#endif
