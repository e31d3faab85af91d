/*
 * Drives the command-line tool through a real shell and checks exit codes, printed text and the
 * files left behind. The fixture builds one scratch prefix holding the tool, its plug-in, a home
 * and a music folder; runInMusic() is the way to the tool and writeMusic() supplies its inputs.
 * The tests replay command lines in sequence, move plug-in links around to see which bundle is
 * picked, plant a same-named program in the current folder, and give the tool a standard output
 * that is full.
 */
#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cstdio>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

// tavik-render as users run it: installed in a folder on their PATH, started
// by name from their own music folder, which is neither the build's nor the
// checkout's, with the commands the README prints.

using namespace RenderTestSupport;

#if ! JUCE_WINDOWS
namespace
{
    constexpr double rate = 48000.0;

    // Uses the scratch folder as an install prefix and a user's account at once: the tool is
    // bin/tavik-render, its plug-in is in lib/vst3 next to bin, and HOME is home. Tests go through
    // runInMusic(), as that is what sets PATH and HOME for the tool.
    class RenderAsUsed : public ScratchFolder
    {
    protected:
        void SetUp() override
        {
            // An ASSERT that fails in SetUp makes GoogleTest skip the test body, so no test runs
            // against a half-built prefix.
            ScratchFolder::SetUp();

            // A copy, as an install makes one: not the build tree's file, not a link to it.
            ASSERT_TRUE (bin().createDirectory());
            ASSERT_TRUE (juce::File (TAVIK_RENDER_EXE).copyFileTo (bin().getChildFile ("tavik-render")));
            ASSERT_EQ (chmod (bin().getChildFile ("tavik-render").getFullPathName().toRawUTF8(), 0755), 0);

            // The plug-in installed beside it, as --system and the package lay them out;
            // the home has none.
            ASSERT_TRUE (file ("home").createDirectory());
            ASSERT_TRUE (music().createDirectory());
            ASSERT_TRUE (linkBuiltBundle (besideTool()));
        }

        juce::File bin() const { return file ("bin"); }
        juce::File besideTool() const { return file ("lib/vst3/Ostrawerk Tavik.vst3"); }
        juce::File inHome() const { return file ("home/.vst3/Ostrawerk Tavik.vst3"); }

        /** The build's bundle (Contents/<arch>/<name>.so up three). */
        static juce::File builtBundle()
        {
            return juce::File (TAVIK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
        }

        // The true replaces a link already at that place. A parent folder that cannot be made
        // gives false before any link is tried.
        static bool linkBuiltBundle (const juce::File& place)
        {
            return place.getParentDirectory().createDirectory() && builtBundle().createSymbolicLink (place, true);
        }
        juce::File music() const { return file ("music"); }

        /** Runs a shell command line in the music folder, tavik-render found by name on the PATH. */
        ToolResult runInMusic (const juce::String& commandLine) const
        {
            // The capture files sit beside the music folder, not in it, so a wildcard there does
            // not meet them. The redirections belong to the parenthesised group: a command line's
            // own > /dev/full, being inside, wins over them. The old PATH comes after bin, so the
            // copy is found first while mkdir still resolves.
            const auto outFile = file ("stdout.txt"), errFile = file ("stderr.txt");
            const auto command = "cd " + shellQuote (music().getFullPathName()) + " && HOME=" + shellQuote (path ("home"))
                               + " PATH=" + shellQuote (bin().getFullPathName()) + ":\"$PATH\" && export HOME PATH && ( "
                               + commandLine + " ) > " + shellQuote (outFile.getFullPathName()) + " 2> "
                               + shellQuote (errFile.getFullPathName());
            ToolResult result;
            // There are two layers of quoting: folder names are quoted inside the command, then
            // the whole command again as the single argument of /bin/sh -c. With one layer, the
            // shell that std::system starts would split it up.
            result.exitCode = exitCodeOf (std::system (("/bin/sh -c " + shellQuote (command)).toRawUTF8()));
            result.out = outFile.loadFileAsString();
            result.err = errFile.loadFileAsString();
            return result;
        }

        // The length is seconds times rate, truncated: 0.5 s gives 24000 frames, the count a later
        // test expects. A failed ASSERT returns from this helper only, so the caller carries on.
        void writeMusic (const juce::String& name, int numChannels, double seconds, juce::uint32 seed)
        {
            const auto target = music().getChildFile (name);
            ASSERT_TRUE (target.getParentDirectory().createDirectory());
            writeWav (target, TestAudio::programme (numChannels, static_cast<int> (seconds * rate), rate, seed), rate, 24);
        }
    };
}

// Compares bytes, not mere existence: vocals-compressed.wav comes from the first case and is
// already there when the --overwrite case runs. The one-second voice.wav also keys the 1.5-second
// 02 closing.wav, so a key shorter than its input is covered.
TEST_F (RenderAsUsed, theReadmesCommandsRunByNameFromTheUsersOwnFolder)
{
    writeMusic ("vocals.wav", 2, 1.0, 1);
    writeMusic ("drums.wav", 2, 1.0, 2);
    writeMusic ("music.wav", 2, 1.0, 3);
    writeMusic ("voice.wav", 1, 1.0, 4);
    writeMusic ("album/01 opening.wav", 2, 1.0, 5);
    writeMusic ("album/02 closing.wav", 2, 1.5, 6);

    struct Case
    {
        const char* commandLine;
        juce::StringArray made;
    };

    // In order: later lines replace or reuse what earlier ones made.
    const Case cases[] {
        { "tavik-render vocals.wav vocals-compressed.wav", { "vocals-compressed.wav" } },
        { "mkdir -p mastered && tavik-render --set threshold=-20 --out-dir mastered --jobs 2 --report mastered/report.json album/*.wav",
          { "mastered/01 opening.wav", "mastered/02 closing.wav", "mastered/report.json" } },
        { "tavik-render --key voice.wav --set threshold=-35 --set ratio=8 --set release=250ms music.wav music-ducked.wav",
          { "music-ducked.wav" } },
        { "tavik-render --preset \"drum bus punch\" --set threshold=-20 drums.wav drums-out.wav", { "drums-out.wav" } },
        { "tavik-render --overwrite --set ratio=2 vocals.wav vocals-compressed.wav", { "vocals-compressed.wav" } },
        { "tavik-render --demo demo-in.wav demo-out.wav --plot demo-plot.png", { "demo-in.wav", "demo-out.wav", "demo-plot.png" } },
        { "tavik-render --report vocals.json vocals.wav vocals-2.wav", { "vocals-2.wav", "vocals.json" } },
        { "mkdir -p keyed && tavik-render --key voice.wav --out-dir keyed --jobs 2 album/*.wav",
          { "keyed/01 opening.wav", "keyed/02 closing.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        // A file not yet there leaves its block empty, so any contents count as new. For the
        // --overwrite case the block holds the earlier render, and the changed ratio has to show
        // in the bytes.
        std::vector<juce::MemoryBlock> before;

        for (const auto& name : c.made)
        {
            before.emplace_back();
            music().getChildFile (name).loadFileAsData (before.back());
        }

        const auto result = runInMusic (c.commandLine);
        // Fatal, because later cases and the report check can need what this command makes.
        ASSERT_EQ (result.exitCode, 0) << result.err;

        for (size_t i = 0; i < before.size(); ++i)
        {
            const auto& name = c.made[(int) i];
            const auto made = music().getChildFile (name);
            juce::MemoryBlock now;
            // Each command makes its files, or replaces them (--overwrite).
            EXPECT_TRUE (made.existsAsFile() && made.loadFileAsData (now) && now != before[i]) << name;

            if (name.endsWith (".wav"))
            {
                EXPECT_GT (readAudio (made).buffer.getNumSamples(), 0) << name;
            }
        }
    }

    const auto report = juce::JSON::parse (music().getChildFile ("mastered/report.json").loadFileAsString());
    EXPECT_EQ (report["rendered"], juce::var (2));
    EXPECT_EQ (report["failed"], juce::var (0));
}

// Each case starts with no bundle in either place, links the ones it needs, runs a demo render and
// looks for the expected bundle's path in the printed text.
TEST_F (RenderAsUsed, theDefaultPlugInIsTheOneBesideTheToolThenTheHomesAndTheBuildsOnlyForTheBuildTreesTool)
{
    // An installed copy looks in its own prefix, then in ~/.vst3, and never in
    // the build it came from; the build tree's own tool falls back on the
    // build's bundle last.
    enum class Place { beside, home, build, none };
    struct Case
    {
        const char* what;
        bool buildTreesTool, besideTool, inHome;
        Place used;
    };
    const Case cases[] {
        { "an installed copy, a bundle beside it and one in the home", false, true, true, Place::beside },
        { "an installed copy, a bundle in the home only", false, false, true, Place::home },
        { "an installed copy, no bundle beside it or in the home", false, false, false, Place::none },
        { "the build tree's tool, a bundle in the home", true, false, true, Place::home },
        { "the build tree's tool, no bundle in the home", true, false, false, Place::build },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& place : { besideTool(), inHome() })
        {
            // std::remove takes away the link itself and leaves the build's bundle behind it
            // alone.
            std::remove (place.getFullPathName().toRawUTF8());
            ASSERT_FALSE (place.exists() || place.isSymbolicLink());
        }
        if (c.besideTool)
        {
            ASSERT_TRUE (linkBuiltBundle (besideTool()));
        }

        if (c.inHome)
        {
            ASSERT_TRUE (linkBuiltBundle (inHome()));
        }

        const auto tool = c.buildTreesTool ? shellQuote (TAVIK_RENDER_EXE) : juce::String ("tavik-render");
        const auto result = runInMusic (tool + " --overwrite --demo in.wav out.wav");
        const auto expected = c.used == Place::beside ? besideTool() : c.used == Place::home ? inHome() : builtBundle();

        if (c.used == Place::none)
        {
            EXPECT_NE (result.exitCode, 0) << result.out;
            EXPECT_TRUE (result.err.contains (inHome().getFullPathName())) << "names the home's folder: " << result.err;
        }
        else
        {
            EXPECT_EQ (result.exitCode, 0) << result.err;
            EXPECT_TRUE (result.out.contains ("(" + expected.getFullPathName() + ")")) << result.out;
        }

        if (! c.buildTreesTool)
        {
            // Both streams are searched: a successful run prints its bundle on standard output, a
            // failing one names folders in its error text.
            EXPECT_FALSE (result.out.contains (builtBundle().getFullPathName())
                          || result.err.contains (builtBundle().getFullPathName()))
                << "an installed copy used the build's bundle: " << result.out << result.err;
        }
    }
}

// The decoy leaves a marker file beside itself when run, so a missing marker shows it was not
// started. It needs the execute bit, or it could not run and the test would pass for the wrong
// reason.
TEST_F (RenderAsUsed, aBatchStartsItsOwnProgramNeverOneInTheCurrentFolder)
{
    // Something else named tavik-render where the user stands (not on the PATH).
    const auto impostor = music().getChildFile ("tavik-render");
    ASSERT_TRUE (impostor.replaceWithText ("#!/bin/sh\ntouch \"$(dirname \"$0\")/the-impostor-ran\"\n"));
    ASSERT_EQ (chmod (impostor.getFullPathName().toRawUTF8(), 0755), 0);
    writeMusic ("a.wav", 2, 0.5, 1);
    writeMusic ("b.wav", 2, 0.5, 2);

    const auto result = runInMusic ("mkdir out && tavik-render --out-dir out --jobs 2 a.wav b.wav");
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_FALSE (music().getChildFile ("the-impostor-ran").exists());
    EXPECT_EQ (readAudio (music().getChildFile ("out/a.wav")).buffer.getNumSamples(), 24000);
    EXPECT_EQ (readAudio (music().getChildFile ("out/b.wav")).buffer.getNumSamples(), 24000);
}

// /dev/full can be opened but fails each write for lack of space, so the tool notices only by
// checking its output. The commands cover a single render, a listing and a batch.
TEST_F (RenderAsUsed, whatCannotBeWrittenToStandardOutputIsAnError)
{
    writeMusic ("a.wav", 2, 0.5, 1);

    // Like a report that cannot be written: one line, and a status that says so.
    for (const auto* commandLine : { "tavik-render a.wav a-out.wav > /dev/full", "tavik-render --list-presets > /dev/full",
                                     "mkdir -p out && tavik-render --out-dir out a.wav > /dev/full" })
    {
        SCOPED_TRACE (commandLine);
        const auto result = runInMusic (commandLine);
        EXPECT_EQ (result.exitCode, 1);
        const auto lines = result.errLines();
        ASSERT_FALSE (lines.isEmpty());
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("tavik-render: error: cannot write")) << result.err;
        EXPECT_TRUE (lines[lines.size() - 1].contains ("standard output")) << result.err;
        // Equal first and last positions mean a single occurrence; the check on the last line
        // already rules out both being -1.
        EXPECT_EQ (result.err.indexOf ("error:"), result.err.lastIndexOf ("error:")) << "one error line: " << result.err;
    }
}
#endif
