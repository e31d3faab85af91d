/*
 * Runs the render tool against files whose mode, owner, ACL or folder makes replacing them
 * delicate, then checks the file, its folder and the tool's stderr. A test builds its files in the
 * fixture's scratch folder, gives them their mode, owner or age once the content is written, and
 * runs the tool as the current user or, through runuser, as nobody. The tests that act as nobody
 * skip themselves without root or a build nobody can reach. Leftovers of killed renders are
 * planted by hand, since their names and ages are all a later render has to go by. The code is
 * built on Linux only, and its last test also needs the file-system shim.
 */
#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <climits>
 #include <csignal>
 #include <cstdlib>
 #include <sys/stat.h>
 #include <sys/xattr.h>
 #include <unistd.h>

// What --overwrite does to the file it replaces, and to its folder, when
// the file is private, set-ID, carries an ACL, or is another user's.

using namespace RenderTestSupport;

namespace
{
    constexpr double rate = 48000.0;

    class RenderReplace : public ScratchFolder
    {
    protected:
        /** in.wav, and a folder of that name and mode that nobody reaches through the scratch folder. */
        juce::File inputAndFolderForNobody (const char* name, mode_t mode)
        {
            writeWav (file ("in.wav"), TestAudio::programme (2, 4800, rate, 3), rate, 24);
            const auto made = file (name);
            // The scratch folder needs 0755 so that nobody can pass through it to the new folder
            // and read in.wav, without being able to write beside them. The new folder's mode is
            // set by chmod because the umask would take bits away from the mode it is created
            // with.
            const auto ok = chmod (folder.getFullPathName().toRawUTF8(), 0755) == 0 && made.createDirectory()
                            && chmod (made.getFullPathName().toRawUTF8(), mode) == 0;
            // An empty File reports any failed step: an ASSERT cannot be used in a function that
            // returns a value, so the callers assert isDirectory() on the result.
            return ok ? made : juce::File();
        }
    };

    struct stat statOf (const juce::File& file)
    {
        struct stat info {};
        // lstat describes a link itself, not what it points to. Its result is not checked, so a
        // missing file reads as mode 0 and uid 0; a test that expects mode 0 must also check the
        // owner or the content.
        lstat (file.getFullPathName().toRawUTF8(), &info);
        return info;
    }

    /** The tool run as the unprivileged user `nobody` (the test runs as root). */
    ToolResult runAsNobody (const juce::StringArray& args, const juce::File& scratch)
    {
        return runToolStartedBy ("runuser -u nobody -- ", args, scratch);
    }

    /** Why the tests cannot act as `nobody`, or an empty string: they need
        root, and a build that user can reach (not one under /root, say). */
    juce::String whyNobodyCannotRender()
    {
        if (geteuid() != 0)
            return "needs root, to act as another user";

        // Run as nobody, the two tests also need search permission on each folder above the
        // program and the plug-in. Any non-zero status, a missing runuser included, leads to the
        // skip.
        const auto probe = "runuser -u nobody -- test -x " + shellQuote (TAVIK_RENDER_EXE) + " -a -r " + shellQuote (TAVIK_VST3_BINARY);
        return std::system (probe.toRawUTF8()) == 0 ? juce::String() : juce::String ("the user nobody cannot reach this build");
    }

    // Lists hidden names too, so a forgotten .tavik-partial file shows up in a comparison. The
    // sort is case-sensitive, and expected lists have to be written in that order.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    juce::String shellOutput (const juce::String& command)
    {
        // ChildProcess captures stderr along with stdout, which is why the commands given to this
        // send their stderr to /dev/null. A shell that cannot start gives an empty string.
        juce::ChildProcess process;
        return process.start (juce::StringArray { "/bin/sh", "-c", command }) ? process.readAllProcessOutput() : juce::String();
    }
}

TEST_F (RenderReplace, aPrivateFilesReplacementIsPrivateFromItsFirstByte)
{
    // Long enough at one sample per block to be seen while it renders.
    writeWav (file ("long.wav"), TestAudio::programme (2, static_cast<int> (30 * rate), rate, 3), rate, 16);
    const auto target = file ("private.wav");
    target.replaceWithText ("the user's secret");
    // The mode is set after the text is written and before the tool starts, so 0600 is what the
    // render finds on the file it is to replace.
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0600), 0);

    const auto render = startTool (withPlugin ({ "--block", "1", "--overwrite", path ("long.wav"), target.getFullPathName() }));
    ASSERT_GT (render.pid, 0);

    juce::File partial;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    // Polls every 2 ms for at most a minute. 30 s at 48000 Hz is 1440000 one-sample blocks, which
    // keeps the render busy long after its temporary file appears.
    while (partial == juce::File() && juce::Time::getMillisecondCounter() < deadline)
    {
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".private.wav.*.tavik-partial"))
            partial = f;

        juce::Thread::sleep (2);
    }

    ASSERT_NE (partial, juce::File()) << "the render never started";
    // 07777 strips the file type and keeps the permission, set-ID and sticky bits. The mode is
    // read while the render is still running, so a chmod just before the final rename would come
    // too late to pass.
    EXPECT_EQ (statOf (partial).st_mode & 07777, 0600u);

    // The render is stopped before its rename, and the target is read only after finishTool has
    // collected the process, so nothing can still change it.
    ASSERT_EQ (kill (render.pid, SIGTERM), 0);
    finishTool (render);
    EXPECT_EQ (target.loadFileAsString(), "the user's secret");
}

TEST_F (RenderReplace, setIdBitsAreNeverCarriedOverButAnAclAndUserAttributesAre)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, rate, 3), rate, 24);

    struct Case
    {
        mode_t before, after;
    };

    // The expected mode is the old one without its top octal digit: 04755 becomes 0755, and the
    // sticky bit of 01644 goes as well. 0640 has nothing to lose and must come through unchanged.
    for (const auto& c : { Case { 04755, 0755 }, Case { 02750, 0750 }, Case { 06777, 0777 }, Case { 01644, 0644 }, Case { 0640, 0640 } })
    {
        // The trace shows the mode in hex, not octal: 04755 appears as 9ed.
        SCOPED_TRACE (juce::String::toHexString ((int) c.before));
        const auto target = file ("tool.wav");
        target.replaceWithText ("old");
        ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), c.before), 0);

        const auto result = runTool (withPlugin ({ "--overwrite", path ("in.wav"), target.getFullPathName() }), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (statOf (target).st_mode & 07777, c.after);
    }

    // A named user's access through the ACL, and a tag in a user. attribute.
    const auto target = file ("shared.wav");
    target.replaceWithText ("old");
    // This has to come before setfacl: once a file has an ACL with a mask, the group digit of a
    // chmod sets that mask and would cut down what the named user gets.
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    if (std::system (("setfacl -m u:nobody:rw,g::r " + shellQuote (target.getFullPathName()) + " 2> /dev/null").toRawUTF8()) != 0)
        GTEST_SKIP() << "setfacl (Debian's acl) and a file system with ACLs are needed";

    // The length of 1 stores the digit without a terminating NUL, so getxattr must return exactly
    // 1 below.
    ASSERT_EQ (setxattr (target.getFullPathName().toRawUTF8(), "user.take", "7", 1, 0), 0);
    const auto aclBefore = shellOutput ("getfacl -c " + shellQuote (target.getFullPathName()) + " 2> /dev/null");
    // Guards the comparison after the render: if getfacl failed both times, two empty strings
    // would be equal and the test would pass without an ACL.
    ASSERT_TRUE (aclBefore.contains ("user:nobody:rw-")) << aclBefore;

    const auto result = runTool (withPlugin ({ "--overwrite", path ("in.wav"), target.getFullPathName() }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.errLines().isEmpty()) << result.err;
    // Shows that the file really was replaced. Had the tool left the old text in place, its ACL
    // and attribute would be intact for the wrong reason.
    EXPECT_EQ (readAudio (target).buffer.getNumSamples(), 4800);
    EXPECT_EQ (shellOutput ("getfacl -c " + shellQuote (target.getFullPathName()) + " 2> /dev/null"), aclBefore);
    char value[8] {};
    EXPECT_EQ (getxattr (target.getFullPathName().toRawUTF8(), "user.take", value, sizeof (value)), 1);
    EXPECT_EQ (value[0], '7');
}

TEST_F (RenderReplace, anOwnerOrGroupThatCannotBeKeptIsSaidOnOneLine)
{
    if (const auto why = whyNobodyCannotRender(); why.isNotEmpty())
        GTEST_SKIP() << why;

    // Without the sticky bit, write permission on the folder is enough for nobody to replace
    // root's file, so the render succeeds and only the ownership is lost.
    const auto shared = inputAndFolderForNobody ("shared", 0777);
    ASSERT_TRUE (shared.isDirectory());

    struct Case
    {
        const char* name;
        uid_t owner;
        gid_t group;
        const char* says;
    };

    const uid_t nobody = 65534;

    // Each case loses one thing. An unprivileged user cannot give a file to root, but the first
    // file's group is nobody's own; the second file already belongs to nobody, who is not in group
    // root. One loss gives one warning line.
    for (const auto& c : { Case { "roots.wav", 0, 65534, "was root's; the new file is nobody's" },
                           Case { "rootgroup.wav", nobody, 0, "was in group root; the new file is in group nogroup (you are not a member of root)" } })
    {
        SCOPED_TRACE (c.name);
        const auto target = shared.getChildFile (c.name);
        target.replaceWithText ("old");
        ASSERT_EQ (chown (target.getFullPathName().toRawUTF8(), c.owner, c.group), 0);
        // Writable by everyone, so that the read-only refusal, which would ask for --force, stays
        // out of the way.
        ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0666), 0);

        const auto result = runAsNobody (withPlugin ({ "--overwrite", path ("in.wav"), target.getFullPathName() }), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.startsWith ("tavik-render: warning: '" + target.getFullPathName() + "' " + c.says)) << result.err;
        EXPECT_EQ (statOf (target).st_mode & 07777, 0666u);
    }
}

TEST_F (RenderReplace, anotherUsersFileInAStickyFolderIsRefusedAndNothingIsLeftBehind)
{
    if (const auto why = whyNobodyCannotRender(); why.isNotEmpty())
        GTEST_SKIP() << why;

    // In a sticky folder a file may be renamed or removed by its owner, the folder's owner or
    // root. Folder and file both belong to root, so nobody is none of these.
    const auto sticky = inputAndFolderForNobody ("sticky", 01777);
    ASSERT_TRUE (sticky.isDirectory());

    // root's file, which nobody may write but, the folder being sticky, not replace.
    const auto theirs = sticky.getChildFile ("x.wav");
    theirs.replaceWithText ("root's own");
    ASSERT_EQ (chmod (theirs.getFullPathName().toRawUTF8(), 0666), 0);

    // The second attempt shows that the first left nothing that changes the answer, such as a
    // temporary file or a half-moved original.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE (attempt);
        const auto result = runAsNobody (withPlugin ({ "--overwrite", path ("in.wav"), theirs.getFullPathName() }), folder);
        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains ("is another user's file in a sticky folder")) << result.err;
        EXPECT_EQ (namesIn (sticky), juce::StringArray ({ "x.wav" }));
        EXPECT_EQ (theirs.loadFileAsString(), "root's own");
    }
}
TEST_F (RenderReplace, anOriginalSetAsideByAKilledRenderGoesBackUnderItsNameNeverAway)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, rate, 3), rate, 24);
    const auto out = file ("out");
    ASSERT_TRUE (out.createDirectory());
    const auto oneMinuteAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);

    // The time is set last because writing the text would bring it back to now. A failed ASSERT in
    // the lambda leaves only the lambda: the failure counts, but the test goes on.
    const auto leave = [&] (const juce::String& name, const juce::String& text)
    {
        const auto leftover = out.getChildFile (name);
        ASSERT_TRUE (leftover.replaceWithText (text));
        ASSERT_TRUE (leftover.setLastModificationTime (oneMinuteAgo));
    };

    // Killed between its two renames where there are no hard links: song.wav
    // is set aside (a tag from 8), its replacement (a tag under 8) complete beside it.
    leave (".song.wav.8abc1234.tavik-partial", "the only copy of the song");
    leave (".song.wav.0abc1234.tavik-partial", "the replacement that never came in");
    // Killed after its replacement came in: the set-aside original is a leftover.
    out.getChildFile ("mix.wav").replaceWithText ("the new mix");
    leave (".mix.wav.f0000001.tavik-partial", "the old mix");

    // The render writes to an unrelated name, new.wav. Sorting out the leftovers happens because
    // they lie in the same output folder.
    const auto result = runTool (withPlugin ({ path ("in.wav"), out.getChildFile ("new.wav").getFullPathName() }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    EXPECT_EQ (out.getChildFile ("song.wav").loadFileAsString(), "the only copy of the song");
    EXPECT_EQ (out.getChildFile ("mix.wav").loadFileAsString(), "the new mix");
    EXPECT_EQ (namesIn (out), juce::StringArray ({ "mix.wav", "new.wav", "song.wav" }));

    const auto notes = result.errLines();
    // Three leftovers give three lines: one original put back, and one replacement and one
    // superseded original removed.
    ASSERT_EQ (notes.size(), 3) << result.err;
    EXPECT_TRUE (notes.contains ("tavik-render: note: put '" + out.getChildFile ("song.wav").getFullPathName()
                                 + "' back under its name: a render that was killed had set it aside")) << result.err;
    EXPECT_TRUE (result.err.contains ("note: removed '" + out.getChildFile (".song.wav.0abc1234.tavik-partial").getFullPathName() + "'"))
        << result.err;
    EXPECT_TRUE (result.err.contains ("note: removed '" + out.getChildFile (".mix.wav.f0000001.tavik-partial").getFullPathName() + "'"))
        << result.err;
}

TEST_F (RenderReplace, anUnreadableOriginalSetAsideIsPutBackAsItWas)
{
    if (const auto why = whyNobodyCannotRender(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto out = inputAndFolderForNobody ("out", 0777);
    ASSERT_TRUE (out.isDirectory());

    // nobody's file, made unreadable and replaced with --force by a render that was killed.
    const auto aside = out.getChildFile (".locked.wav.9abc1234.tavik-partial");
    ASSERT_TRUE (aside.replaceWithText ("nobody's only copy"));
    ASSERT_TRUE (aside.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1)));
    ASSERT_EQ (chown (aside.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    // Mode 0 keeps even the owner from opening the file. Renaming it needs write permission on the
    // folder instead, which 0777 gives, so it can still go back under its name.
    ASSERT_EQ (chmod (aside.getFullPathName().toRawUTF8(), 0), 0);

    const auto result = runAsNobody (withPlugin ({ path ("in.wav"), out.getChildFile ("new.wav").getFullPathName() }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    ASSERT_EQ (result.errLines().size(), 1) << result.err;
    EXPECT_TRUE (result.err.contains ("put '" + out.getChildFile ("locked.wav").getFullPathName() + "' back under its name")) << result.err;

    const auto locked = out.getChildFile ("locked.wav");
    EXPECT_EQ (statOf (locked).st_mode & 07777, 0u);
    EXPECT_EQ (statOf (locked).st_uid, 65534u);
    // The test reads this as root, whom mode 0 does not stop.
    EXPECT_EQ (locked.loadFileAsString(), "nobody's only copy");
    EXPECT_EQ (namesIn (out), juce::StringArray ({ "locked.wav", "new.wav" }));
}

#ifdef TAVIK_RENDER_FS_SHIM
TEST_F (RenderReplace, anUnreadableOriginalIsLockedWhileALiveRenderReplacesIt)
{
    if (const auto why = whyNobodyCannotRender(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto out = inputAndFolderForNobody ("out", 0777);
    ASSERT_TRUE (out.isDirectory());
    char resolved[PATH_MAX];
    // realpath fails on a file that does not exist, and r.json is not there yet. So the folder is
    // resolved and the name added to it.
    ASSERT_NE (realpath (out.getFullPathName().toRawUTF8(), resolved), nullptr);
    const auto reportTarget = juce::File (juce::String::fromUTF8 (resolved)).getChildFile ("r.json").getFullPathName();

    // nobody's only copy, made unreadable, replaced with --force.
    const auto original = out.getChildFile ("out.wav");
    ASSERT_TRUE (original.replaceWithText ("nobody's only copy"));
    ASSERT_EQ (chown (original.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    ASSERT_EQ (chmod (original.getFullPathName().toRawUTF8(), 0), 0);

    // Another render's clean-up runs the instant the original's hidden link
    // appears; the report's rename then fails, so the original must come back from that link.
    const auto setup = "export LD_PRELOAD=" + shellQuote (TAVIK_RENDER_FS_SHIM)
                     + " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" TAVIK_SHIM_CLEAN_AFTER_LINK=1"
                     + " TAVIK_SHIM_FAIL_RENAME_TO=" + shellQuote (reportTarget);
    // The exports are made inside the shell that runuser starts, so they reach the tool through
    // exec and not runuser itself. sh -c takes the first word after its script as $0, here the
    // tool, and the rest as "$@", so the arguments pass through without being split again. An
    // ASAN_OPTIONS already set is kept, with a colon before the added option.
    const auto result = runToolStartedBy ("runuser -u nobody -- /bin/sh -c " + shellQuote (setup + "; exec \"$0\" \"$@\"") + " ",
                                          withPlugin ({ "--overwrite", "--force", "--report", out.getChildFile ("r.json").getFullPathName(),
                                                        path ("in.wav"), original.getFullPathName() }), folder);
    EXPECT_EQ (result.exitCode, 1);
    ASSERT_EQ (result.errLines().size(), 1) << result.err;
    EXPECT_TRUE (result.err.contains ("cannot write")) << result.err;

    EXPECT_EQ (statOf (original).st_mode & 07777, 0u);
    EXPECT_EQ (statOf (original).st_uid, 65534u);
    EXPECT_EQ (original.loadFileAsString(), "nobody's only copy");
    // The original is back under its own name, its hidden link is gone and no report was left.
    EXPECT_EQ (namesIn (out), juce::StringArray ({ "out.wav" }));
}
#endif
#endif
