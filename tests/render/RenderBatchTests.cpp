/*
 * Runs the tool as a separate process and checks what it leaves when a render cannot succeed: exit
 * status, error lines, the JSON report and the output folder. Faults are arranged from outside, by
 * an unusable TMPDIR, a signal sent mid-render, bad inputs or a preloaded library that makes
 * waitpid() fail. The stopped batch is started, awaited through the files it creates and only then
 * signalled; the other tests let the tool run to its end.
 */
#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <cstdlib>
 #include <string>
 #include <sys/stat.h>
 #include <unistd.h>

// A batch's own files and its children: what it makes is private, what it
// cannot know is never taken for a success, and a stop keeps what was there.

using namespace RenderTestSupport;

namespace
{
    using RenderBatch = ScratchFolder;

    constexpr double rate = 48000.0;

    /** TMPDIR set for the tools this test starts, and put back after. */
    struct TemporaryFolderSetting
    {
        // Changes the test process's own environment, which the tools it starts inherit, so the
        // object must be made before startTool(). The old value is copied into a string first,
        // because setenv() may invalidate the pointer getenv() returned.
        explicit TemporaryFolderSetting (const juce::File& temp)
        {
            if (const auto* previous = std::getenv ("TMPDIR"))
                saved = previous;

            setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
        }

        // Runs on an early return from a failed ASSERT too, so later tests do not inherit this
        // TMPDIR.
        ~TemporaryFolderSetting()
        {
            if (saved)
                setenv ("TMPDIR", saved->c_str(), 1);
            else
                unsetenv ("TMPDIR");
        }

        // Empty when TMPDIR was not set, which is different from set to an empty string: the first
        // is undone by unsetenv(), the second by setenv().
        std::optional<std::string> saved;
    };
}

TEST_F (RenderBatch, itsScratchFolderIsPrivateAndAStopLeavesAnEarlierReportAsItWas)
{
    // Long enough at one sample per block to be caught mid-render.
    for (const auto* name : { "long-a.wav", "long-b.wav" })
        writeWav (file (name), TestAudio::programme (2, static_cast<int> (30 * rate), rate, 3), rate, 16);

    ASSERT_TRUE (file ("out").createDirectory());
    ASSERT_TRUE (file ("temp").createDirectory());
    file ("report.json").replaceWithText ("the earlier batch's report");

    const TemporaryFolderSetting temp (file ("temp"));
    const auto batch = startTool (withPlugin ({ "--block", "1", "--jobs", "2", "--overwrite", "--out-dir", path ("out"), "--report",
                                                path ("report.json"), path ("long-a.wav"), path ("long-b.wav") }));
    ASSERT_GT (batch.pid, 0);

    // Two entries in out show that both jobs are under way, so the signal below lands during the
    // renders and not before them.
    ASSERT_EQ (waitForFiles (file ("out"), 2), 2) << "the renders never started";

    // Each render's error lines and report pass through here: no one else may look in.
    const auto scratch = file ("temp").findChildFiles (juce::File::findDirectories, false, "tavik-render-batch-*");
    ASSERT_EQ (scratch.size(), 1);
    struct stat info {};
    // lstat() does not follow links, so the mode is that of the entry itself. The mask 07777 takes
    // in the set-id and sticky bits, so 0700 has to match exactly.
    ASSERT_EQ (lstat (scratch[0].getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0700u);

    // Ctrl-C.
    ASSERT_EQ (kill (batch.pid, SIGINT), 0);
    const auto result = finishTool (batch);

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("2 of 2 files failed")) << result.err;
    EXPECT_TRUE (result.err.contains ("the report '" + path ("report.json") + "' is left as it was")) << result.err;
    // --overwrite was given, so the batch was allowed to replace this file; it is the stop that
    // must keep the old text in place.
    EXPECT_EQ (file ("report.json").loadFileAsString(), "the earlier batch's report");
    // The count includes hidden names, so a partial file left behind would show as well.
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Tries a TMPDIR that does not exist and one that is a regular file. Both must fail before a
// render writes to out.
TEST_F (RenderBatch, aScratchFolderThatCannotBeMadeStopsTheBatchOnOneLine)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, rate, 3), rate, 24);
    ASSERT_TRUE (file ("out").createDirectory());
    file ("not-a-folder").replaceWithText ("x");

    for (const auto* temp : { "missing", "not-a-folder" })
    {
        SCOPED_TRACE (temp);
        const auto result = runToolAfter ("export TMPDIR=" + shellQuote (path (temp)),
                                          withPlugin ({ "--out-dir", path ("out"), path ("in.wav") }), folder);

        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errLines().size(), 2) << result.err; // the "N files" line, then the reason
        EXPECT_TRUE (result.errLines()[1].startsWith ("tavik-render: error: cannot make the batch's scratch folder in " + path (temp)))
            << result.err;
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

#ifdef TAVIK_RENDER_FS_SHIM
TEST_F (RenderBatch, aRenderWhoseEndCannotBeKnownIsAFailureNeverASuccess)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, rate, 3), rate, 24);
    ASSERT_TRUE (file ("out").createDirectory());

    // The sanitizer's runtime refuses to start when another library is loaded ahead of it, as a
    // preloaded one is, so that check is switched off. The ${ASAN_OPTIONS:+...} form keeps options
    // already set and adds the colon only then: a=1 becomes a=1:verify_asan_link_order=0, while an
    // unset variable gives just the new option.
    const auto setup = "export LD_PRELOAD=" + shellQuote (TAVIK_RENDER_FS_SHIM)
                     + " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" TAVIK_SHIM_FAIL_WAITPID=1";
    const auto result = runToolAfter (setup, withPlugin ({ "--out-dir", path ("out"), "--report", path ("r.json"), path ("in.wav") }), folder);

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("FAILED in.wav: lost track of the render (waitpid: No child processes)")) << result.err;
    const auto report = juce::JSON::parse (file ("r.json"));
    EXPECT_EQ (static_cast<int> (report["rendered"]), 0);
    EXPECT_EQ (report["files"][0]["status"].toString(), "failed");
}
#endif

// Gives a single render inputs or outputs it must refuse and expects the same reason on stderr and
// in the report. The second half turns to the report file itself, which has to survive when it may
// not be replaced.
TEST_F (RenderBatch, aFailedSingleRenderWritesItsReportAsABatchDoes)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, rate, 3), rate, 24);
    file ("taken.wav").replaceWithText ("the user's own");
    file ("not-audio.wav").replaceWithText ("not audio at all");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        juce::String error; // the report's "error", and the one line on stderr
    };

    const Case cases[] {
        { "missing input", { path ("gone.wav"), path ("o.wav") }, "input not found: '" + path ("gone.wav") + "'" },
        { "output in the way", { path ("in.wav"), path ("taken.wav") }, "'" + path ("taken.wav") + "' exists: give --overwrite" },
        { "not audio", { path ("not-audio.wav"), path ("o.wav") }, path ("not-audio.wav") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The report of the case before must go, since no --overwrite is given and an existing
        // file would be refused.
        file ("r.json").deleteFile();
        auto args = withPlugin ({ "--report", path ("r.json") });
        args.addArray (c.args);
        const auto result = runTool (args, folder);

        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains (c.error)) << result.err;

        const auto report = juce::JSON::parse (file ("r.json"));
        EXPECT_EQ (report["schema"].toString(), "tavik-render-report");
        EXPECT_EQ (static_cast<int> (report["rendered"]), 0);
        EXPECT_EQ (static_cast<int> (report["failed"]), 1);
        EXPECT_EQ (report["files"][0]["status"].toString(), "failed");
        EXPECT_TRUE (report["files"][0]["error"].toString().contains (c.error)) << report["files"][0]["error"].toString();
        EXPECT_EQ (report["files"][0]["input"]["path"].toString(), c.args[0]);
        EXPECT_EQ (file ("taken.wav").loadFileAsString(), "the user's own");
        EXPECT_FALSE (file ("o.wav").exists());
    }

    // A report that is there is replaced only as any file is: not without --overwrite, not read-only without --force.
    file ("r.json").replaceWithText ("an earlier report");

    // The first pass meets an existing report without --overwrite. The second gives --overwrite,
    // but the file is made read-only first, so --force would be needed.
    for (const auto& extra : { juce::StringArray {}, juce::StringArray { "--overwrite" } })
    {
        SCOPED_TRACE (extra.joinIntoString (" "));

        if (! extra.isEmpty())
        {
            ASSERT_EQ (chmod (path ("r.json").toRawUTF8(), 0444), 0);
        }

        auto args = withPlugin ({ "--report", path ("r.json"), path ("gone.wav"), path ("o.wav") });
        args.addArray (extra);
        const auto result = runTool (args, folder);
        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_EQ (file ("r.json").loadFileAsString(), "an earlier report");
    }
}
#endif
