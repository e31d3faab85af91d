/*
 * Runs the render tool in a scratch folder and compares the folder, the output files and the
 * messages with what a careful tool must leave behind. Refusals share one pattern: list the
 * folder, run, expect a non-zero exit and a single error line, and find the same listing again.
 * Tests that interfere with a live render feed it one sample per block, wait for a .tavik-partial
 * file to appear, then send a signal or change a target. The metadata tests build WAV and AIFF
 * files chunk by chunk and take the output apart with the same helpers. Signals, links, modes and
 * locks are tested outside Windows only, and the failed-commit test also needs the file-system
 * shim.
 */
#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

// What the tool must never do to a user's files, and the damage it must not
// pass off as success.

using namespace RenderTestSupport;

namespace
{
    using RenderSafety = ScratchFolder;

    juce::AudioBuffer<float> programme (int numChannels, int length, double sampleRate)
    {
        return TestAudio::programme (numChannels, length, sampleRate, 7);
    }

    void writeWith (juce::AudioFormat& format, const juce::File& target, const juce::AudioBuffer<float>& audio,
                    double rate, int bits, const juce::StringPairArray& metadata = {}, int quality = 0)
    {
        // The target must be new: a JUCE output stream opens an existing file at its end, so a
        // second call would append to the first file.
        auto stream = target.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, metadata, quality));
        ASSERT_NE (writer, nullptr);
        // A writer owns its stream only once it has been created. Releasing after the null check
        // means the stream is freed by its unique_ptr when creation fails and by the writer when
        // it succeeds, never by both.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    /** A WAV file of 64-bit floats, which the framework cannot write. */
    void writeFloat64Wav (const juce::File& target, const juce::AudioBuffer<float>& audio, int rate)
    {
        const auto channels = audio.getNumChannels(), frames = audio.getNumSamples();
        // Eight bytes a sample: 2 channels of 4800 frames make 76800.
        const auto dataBytes = (juce::uint32) (channels * frames * 8);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts all that follows it: 4 for "WAVE", 8 + 16 for the format chunk and
        // 8 for the data header, plus the samples. 76800 bytes of audio give 76836.
        out.writeInt ((int) (4 + 8 + 16 + 8 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        // Format tag 3 is IEEE float; with 64 bits a sample below, it makes the samples doubles.
        // The stream writes its integers little-endian, as RIFF needs.
        out.writeShort (3);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (rate * channels * 8);
        out.writeShort ((short) (channels * 8));
        out.writeShort (64);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        // WAV samples are interleaved, so the frame loop is the outer one.
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                out.writeDouble ((double) audio.getSample (ch, i));

        ASSERT_TRUE (target.replaceWithData (out.getData(), out.getDataSize()));
    }

    // A file that cannot be read gives an empty block, so two missing files would compare equal.
    // Callers check that the run succeeded before they compare outputs.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // One line exactly: a refusal that also printed a warning, or the same error twice, fails. The
    // ASSERT leaves this helper only, so a caller's later checks still run.
    void expectRefused (const ToolResult& result, const char* word)
    {
        EXPECT_NE (result.exitCode, 0);
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        EXPECT_TRUE (result.err.contains (word)) << result.err;
    }
}

TEST_F (RenderSafety, replacesNothingThatExistsWithoutOverwrite)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    const auto in = path ("in.wav");

    struct Case
    {
        const char* existing;
        juce::StringArray args;
    };

    // In each case one existing file is in the way and the other outputs have fresh names, so the
    // refusal can only come from the option under test. With --demo the file in the way is the
    // demo recording the tool would write, not its output.
    const Case cases[] = {
        { "out.wav", { in, path ("out.wav") } },
        { "vocals.wav", { "--demo", path ("vocals.wav"), path ("demo-out.wav") } },
        { "p.png", { "--plot", path ("p.png"), in, path ("a.wav") } },
        { "r.json", { "--report", path ("r.json"), in, path ("b.wav") } },
        { "s.state", { "--save-state", path ("s.state"), in, path ("c.wav") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.existing);
        file (c.existing).replaceWithText ("the user's own");
        // Taken anew for each case, because the replacing runs of earlier cases have added files
        // to the folder.
        const auto before = contents();

        expectRefused (runTool (withPlugin (c.args), folder), "--overwrite");
        EXPECT_EQ (file (c.existing).loadFileAsString(), "the user's own");
        EXPECT_EQ (contents(), before);

        auto args = c.args;
        args.insert (0, "--overwrite");
        const auto replaced = runTool (withPlugin (args), folder);
        ASSERT_EQ (replaced.exitCode, 0) << replaced.err;
        // The same arguments with --overwrite must really write the file; a run that exits with 0
        // and skips it would fail here.
        EXPECT_NE (file (c.existing).loadFileAsString(), "the user's own");
    }
}

TEST_F (RenderSafety, aBatchIntoItsSourceFolderRefusesFilesInTheWayAndListsThem)
{
    // album/*.aiff and *.ogg rendered into album/, where song.wav and take.wav
    // are the user's own files.
    const auto album = file ("album");
    ASSERT_TRUE (album.createDirectory());
    juce::AiffAudioFormat aiff;
    juce::OggVorbisAudioFormat ogg;
    writeWith (aiff, album.getChildFile ("song.aiff"), programme (2, 4800, 48000.0), 48000.0, 24);
    writeWith (ogg, album.getChildFile ("take.ogg"), programme (2, 4800, 48000.0), 48000.0, 16, {}, 5);
    writeWith (aiff, album.getChildFile ("new.aiff"), programme (2, 4800, 48000.0), 48000.0, 24);
    album.getChildFile ("song.wav").replaceWithText ("mine");
    album.getChildFile ("take.wav").replaceWithText ("mine too");

    const auto albumPath = album.getFullPathName();
    // Each input keeps its base name, so song.aiff and take.ogg collide with the user's files
    // while new.aiff has a free place.
    const juce::StringArray inputs { albumPath + "/song.aiff", albumPath + "/take.ogg", albumPath + "/new.aiff" };
    auto args = withPlugin ({ "--out-dir", albumPath });
    args.addArray (inputs);

    const auto refused = runTool (args, folder);
    expectRefused (refused, "--overwrite");
    // One message names both files, in the order of the inputs, so the user need not find them one
    // run at a time.
    EXPECT_TRUE (refused.err.contains ("song.wav, take.wav")) << refused.err;
    EXPECT_EQ (album.getChildFile ("song.wav").loadFileAsString(), "mine");
    EXPECT_EQ (album.getChildFile ("take.wav").loadFileAsString(), "mine too");
    // new.wav was free to be written. Its absence shows that all names are checked before any
    // audio is rendered.
    EXPECT_FALSE (album.getChildFile ("new.wav").exists()) << "refused before the first render";

    args.insert (0, "--overwrite");
    const auto replaced = runTool (args, folder);
    ASSERT_EQ (replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ (readAudio (album.getChildFile ("song.wav")).buffer.getNumSamples(), 4800);
    EXPECT_EQ (readAudio (album.getChildFile ("new.wav")).buffer.getNumSamples(), 4800);
}

TEST_F (RenderSafety, refusesOutputNamesThatAreNotAudioAndLeavesThoseFilesAlone)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    file ("preset.tavik").replaceWithText ("a preset");
    file ("notes.txt").replaceWithText ("notes");
    const auto before = contents();

    // out.wav.txt has .wav in the wrong place, and .wav alone is an extension without a name.
    for (const auto* name : { "notes.txt", "preset.tavik", "x.json", "x.png", "x.sh", "out.wav.txt", "noextension", "-", ".wav" })
    {
        SCOPED_TRACE (name);
        // --overwrite is given so that the refusal comes from the name and not from the file being
        // there. The dash goes in bare, since path() would turn it into an ordinary file of that
        // name in the scratch folder.
        expectRefused (runTool (withPlugin ({ "--overwrite", path ("in.wav"), name == juce::String ("-") ? "-" : path (name) }), folder),
                       "must end in .wav or .flac");
        EXPECT_EQ (contents(), before);
    }

    EXPECT_EQ (file ("notes.txt").loadFileAsString(), "notes");

    // Case does not matter.
    for (const auto* name : { "LOUD.WAV", "Loud.Flac" })
        EXPECT_EQ (runTool (withPlugin ({ path ("in.wav"), path (name) }), folder).exitCode, 0) << name;
}

TEST_F (RenderSafety, refusesDamagedInputsAndSaysWhere)
{
    constexpr double rate = 48000.0;
    const auto input = programme (2, 2 * (int) rate, rate);
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    writeWith (flac, file ("good.flac"), input, rate, 24);
    writeWith (ogg, file ("good.ogg"), input, rate, 16, {}, 5);

    // Copies a good file and zeroes length bytes from offset at. The file keeps its size, so what
    // is found must be damage in the content, not a file cut short.
    const auto damage = [&] (const char* from, const char* to, size_t at, size_t length)
    {
        auto bytes = bytesOf (file (from));
        ASSERT_LT (at + length, bytes.getSize());
        std::fill_n (static_cast<char*> (bytes.getData()) + at, length, 0);
        ASSERT_TRUE (file (to).replaceWithData (bytes.getData(), bytes.getSize()));
    };

    const auto flacSize = bytesOf (file ("good.flac")).getSize();
    const auto oggSize = bytesOf (file ("good.ogg")).getSize();
    damage ("good.flac", "frames.flac", flacSize / 2, 50);
    // The "fLaC" mark and the block header take 4 bytes each, and STREAMINFO's 34 bytes follow at
    // offset 8. The 30 zeroed bytes all lie within them.
    damage ("good.flac", "header.flac", 8, 30); // inside STREAMINFO
    damage ("good.ogg", "pages.ogg", oggSize / 2, 200);

    struct Case
    {
        const char* name;
        const char* says;
    };

    // Damage half way through a 2 s file falls near the first second, so "0:0" matches 0:00 as
    // well as 0:01. A damaged header has no position in time to report.
    for (const auto& c : { Case { "frames.flac", "is damaged at 0:0" }, Case { "header.flac", "is damaged" },
                           Case { "pages.ogg", "is damaged at 0:0" } })
    {
        SCOPED_TRACE (c.name);
        const auto before = contents();
        expectRefused (runTool (withPlugin ({ path (c.name), path ("out.wav") }), folder), c.says);
        EXPECT_EQ (contents(), before);
    }

    // On request, what decodes is rendered, with a warning that says where.
    const auto salvaged = runTool (withPlugin ({ "--allow-damaged", path ("frames.flac"), path ("out.wav") }), folder);
    ASSERT_EQ (salvaged.exitCode, 0) << salvaged.err;
    ASSERT_EQ (salvaged.errLines().size(), 1) << salvaged.err;
    EXPECT_TRUE (salvaged.err.contains ("warning") && salvaged.err.contains ("damaged at 0:0")) << salvaged.err;

    // Undamaged files render silently.
    for (const auto* name : { "good.flac", "good.ogg" })
    {
        // The full input name stays in the output's, as in good.flac.wav, so the two results do
        // not collide.
        const auto clean = runTool (withPlugin ({ path (name), path (juce::String (name) + ".wav") }), folder);
        EXPECT_EQ (clean.exitCode, 0) << clean.err;
        EXPECT_TRUE (clean.err.isEmpty()) << clean.err;
    }
}

TEST_F (RenderSafety, aStateThatDoesNotRestoreIsRefusedAndHandEditsAreNamed)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    const auto in = path ("in.wav");
    // The two settings are what tells a real restore from a fallback: the tool's summary must show
    // them again after --load-state.
    const auto saved = runTool (withPlugin ({ "--set", "threshold=-30", "--set", "mix=70", "--save-state", path ("s.state"),
                                              in, path ("a.wav") }), folder);
    ASSERT_EQ (saved.exitCode, 0) << saved.err;

    const auto good = bytesOf (file ("s.state"));
    // The state file is XML in JUCE's binary wrapping. The text of its IComponent element encodes
    // the plug-in's own state, which is wrapped XML again, so an edit has to go through both
    // layers.
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    ASSERT_NE (wrapper, nullptr);
    const auto encoded = wrapper->getChildByName ("IComponent")->getAllSubText().trim();

    const auto writeState = [&] (const juce::String& name, const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        ASSERT_TRUE (file (name).replaceWithData (block.getData(), block.getSize()));
    };

    // Single characters changed across the encoded block: each either restores
    // exactly what was saved or is refused, never the defaults.
    juce::Random random (2212);

    for (int n = 0; n < 16; ++n)
    {
        const auto at = random.nextInt (encoded.length());
        // The replacement always differs from what it replaces: an A becomes B, any other
        // character becomes A. Without this an unlucky position would test an unchanged state.
        const auto replacement = encoded[at] == 'A' ? juce::String ("B") : juce::String ("A");
        // A fresh copy of the wrapper each time, so the changes do not add up from one round to
        // the next.
        auto edited = *wrapper;
        edited.getChildByName ("IComponent")->deleteAllTextElements();
        edited.getChildByName ("IComponent")->addTextElement (encoded.replaceSection (at, 1, replacement));
        writeState ("edited.state", edited);

        SCOPED_TRACE ("character " + juce::String (at));
        const auto result = runTool (withPlugin ({ "--overwrite", "--load-state", path ("edited.state"), in, path ("b.wav") }), folder);

        if (result.exitCode == 0)
        {
            EXPECT_TRUE (result.out.contains ("Threshold -30.0 dB") && result.out.contains ("Mix 70 %")) << result.out;
        }
        else
        {
            ASSERT_EQ (result.errLines().size(), 1) << result.err;
            EXPECT_TRUE (result.err.contains ("damaged")) << result.err;
        }
    }

    // A hand-edited state: one value out of range, one parameter no plug-in has.
    juce::MemoryBlock inner;
    // JUCE's own base64 form, with the byte count and a dot ahead of the data. Text from a
    // standard encoder would not be read back.
    ASSERT_TRUE (inner.fromBase64Encoding (encoded));
    auto parameters = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    ASSERT_NE (parameters, nullptr);
    // Outside the range on purpose: the run below must warn and hold the threshold at -40.0, the
    // nearest value it allows, rather than fail or use -55.
    parameters->getChildByAttribute ("id", "threshold")->setAttribute ("value", "-55");
    auto* unknown = parameters->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "warmth");
    unknown->setAttribute ("value", "3");
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*parameters, edited);
    auto handEdited = *wrapper;
    handEdited.getChildByName ("IComponent")->deleteAllTextElements();
    handEdited.getChildByName ("IComponent")->addTextElement (edited.toBase64Encoding());
    writeState ("hand.state", handEdited);

    const auto warned = runTool (withPlugin ({ "--load-state", path ("hand.state"), in, path ("c.wav") }), folder);
    ASSERT_EQ (warned.exitCode, 0) << warned.err;
    const auto lines = warned.errLines();
    // One warning for each edit. The lines are joined before the search, so their order does not
    // matter.
    ASSERT_EQ (lines.size(), 2) << warned.err;
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("'warmth' ignored")) << warned.err;
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("Threshold -55 is outside")) << warned.err;
    EXPECT_TRUE (warned.out.contains ("Threshold -40.0 dB")) << warned.out;

    // A second entry for a parameter whose value is no number.
    auto clean = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    // Parsed again from the saved bytes, so neither the -55 nor the unknown parameter of the state
    // before is in it.
    ASSERT_NE (clean, nullptr);
    // The valid threshold entry stays, and the second one follows it. The state must be refused as
    // a whole, not read by picking whichever entry makes sense.
    auto* twice = clean->createNewChildElement ("PARAM");
    twice->setAttribute ("id", "threshold");
    twice->setAttribute ("value", "loud");
    juce::MemoryBlock doubled;
    juce::AudioProcessor::copyXmlToBinary (*clean, doubled);
    handEdited.getChildByName ("IComponent")->deleteAllTextElements();
    handEdited.getChildByName ("IComponent")->addTextElement (doubled.toBase64Encoding());
    writeState ("twice.state", handEdited);
    expectRefused (runTool (withPlugin ({ "--load-state", path ("twice.state"), in, path ("d.wav") }), folder), "damaged");
    EXPECT_FALSE (file ("d.wav").exists());
}

#if ! JUCE_WINDOWS
TEST_F (RenderSafety, aFullDiskFailsTheRenderAndLeavesNothing)
{
    // A file-size limit stands in for a full disk: writes past it fail as they would.
    writeWav (file ("tiny.wav"), programme (2, 16, 48000.0), 48000.0, 24);
    writeWav (file ("long.wav"), programme (2, 48000, 48000.0), 48000.0, 24);
    file ("r.json").replaceWithText ("{}");
    const auto before = contents();
    // An ignored XFSZ stays ignored in the tool that the shell starts, so a write past the limit
    // returns an error instead of killing the process. The limit counts blocks of 512 bytes.
    const juce::String limit = "trap '' XFSZ; ulimit -f 2"; // 1 KiB

    // The report (about 2 KiB) does not fit; the tiny output does.
    const auto report = runToolAfter (limit, withPlugin ({ "--overwrite", "--report", path ("r.json"), path ("tiny.wav"), path ("t.wav") }), folder);
    // The tiny output holds 16 frames and fits, so it is the report that fails, and the finished
    // output must then not stay behind either: the folder listing has to match.
    expectRefused (report, "cannot write");
    EXPECT_EQ (file ("r.json").loadFileAsString(), "{}");
    EXPECT_EQ (contents(), before);

    // One second of stereo is far over 1 KiB at any of the usual depths, so this time the audio
    // itself cannot be written.
    const auto output = runToolAfter (limit, withPlugin ({ path ("long.wav"), path ("l.wav") }), folder);
    expectRefused (output, "cannot write");
    EXPECT_EQ (contents(), before);
}

TEST_F (RenderSafety, aFailedFinalRenameLeavesEveryTargetAsItWas)
{
    // Long enough at one sample per block to change a target under the render.
    writeWav (file ("long.wav"), programme (2, 20 * 48000, 48000.0), 48000.0, 16);
    file ("out.wav").replaceWithText ("old output");
    file ("p.png").replaceWithText ("old plot");
    file ("r.json").replaceWithText ("old report");

    // Three targets are replaced in one run. They must change together or not at all, even though
    // they are separate files with a rename each.
    const auto child = startTool (withPlugin ({ "--overwrite", "--block", "1", "--plot", path ("p.png"), "--report", path ("r.json"),
                                                path ("long.wav"), path ("out.wav") }));
    ASSERT_GT (child.pid, 0);

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    // A temporary file shows that the render is under way and has accepted its targets. Turning
    // r.json into a folder any sooner could get the run refused at the start, and no rename would
    // be tested.
    while (! contents().joinIntoString (" ").contains (".tavik-partial") && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    // The report's place becomes a folder: its rename must fail, after the output's.
    ASSERT_TRUE (file ("r.json").deleteFile());
    // A file cannot be renamed onto a folder, so this failure needs no special file system and
    // also happens when the test runs as root.
    ASSERT_TRUE (file ("r.json").createDirectory());
    const auto result = finishTool (child);

    EXPECT_NE (result.exitCode, 0);
    // The old content has to be back although the output's own rename had worked; p.png must be
    // the old plot as well.
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "old output");
    EXPECT_EQ (file ("p.png").loadFileAsString(), "old plot");
    EXPECT_FALSE (contents().joinIntoString (" ").contains (".tavik-partial")) << contents().joinIntoString (" ");
}

TEST_F (RenderSafety, temporaryFilesAreHiddenAndAKilledRendersAreCleanedUp)
{
    writeWav (file ("long.wav"), programme (2, 20 * 48000, 48000.0), 48000.0, 16);
    const auto out = file ("out");
    ASSERT_TRUE (out.createDirectory());

    const auto child = startTool (withPlugin ({ "--block", "1", path ("long.wav"), out.getChildFile ("a.wav").getFullPathName() }));
    ASSERT_GT (child.pid, 0);

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    // The folder starts empty, so the first file in it is the render's temporary one.
    while (out.getNumberOfChildFiles (juce::File::findFiles) == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    const auto temps = out.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (temps.size(), 1);
    const auto name = temps.getFirst().getFileName();
    // The target's name sits between a leading dot and an ending that is no audio extension: the
    // dot hides the file, and the ending keeps it out of patterns such as *.wav.
    EXPECT_TRUE (name.startsWith (".a.wav.") && name.endsWith (".tavik-partial")) << name;
    EXPECT_TRUE (out.findChildFiles (juce::File::findFiles, false, "*.wav").isEmpty()) << "an audio glob must not see it";

    // Waits for bytes in the file, so that the kill leaves a render half written and not just an
    // empty name.
    while (temps.getFirst().getSize() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    // SIGKILL cannot be caught, so the tool gets no chance to tidy up; the clean-up is left to the
    // next render into this folder.
    ASSERT_EQ (kill (child.pid, SIGKILL), 0);
    finishTool (child);
    ASSERT_TRUE (temps.getFirst().exists()) << "a killed render cannot clean up";

    const auto rendered = runTool (withPlugin ({ path ("long.wav"), out.getChildFile ("b.wav").getFullPathName() }), folder);
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    EXPECT_FALSE (temps.getFirst().exists());
    // Only b.wav is left: the new render removed the old leftover and its own temporary file.
    EXPECT_EQ (out.findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (RenderSafety, aRenderStartedWithHangUpIgnoredOutlivesTheHangUp)
{
    // As nohup starts it: the ignored disposition is inherited.
    writeWav (file ("long.wav"), programme (2, 20 * 48000, 48000.0), 48000.0, 16);
    // Set before the start, because an ignored signal stays ignored across fork and exec. The test
    // puts its own handling back straight after, so only the child is affected.
    const auto previous = std::signal (SIGHUP, SIG_IGN);
    const auto child = startTool (withPlugin ({ "--block", "1", path ("long.wav"), path ("out.wav") }));
    std::signal (SIGHUP, previous);
    ASSERT_GT (child.pid, 0);

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! contents().joinIntoString (" ").contains (".tavik-partial") && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    // The signal is sent with the render under way. A tool that installed its own handler for it
    // without looking at the inherited setting would stop here.
    ASSERT_EQ (kill (child.pid, SIGHUP), 0);
    const auto result = finishTool (child);
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readAudio (file ("out.wav")).buffer.getNumSamples(), 20 * 48000);
}

TEST_F (RenderSafety, aKilledBatchTakesItsRendersWithIt)
{
    // A temporary folder of this test's own: batches of other tests running at
    // the same time make scratch folders of their own in the shared one.
    const auto temp = file ("tmp");
    ASSERT_TRUE (temp.createDirectory());
    const auto* const previousTemp = std::getenv ("TMPDIR");
    // The value is copied because setenv may invalidate what getenv returned. Afterwards the old
    // pointer serves only to tell an unset variable from one that was set.
    const std::string savedTemp = previousTemp != nullptr ? previousTemp : "";
    setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
    // Runs on every way out, failed ASSERTs included, so later tests in this process do not
    // inherit a TMPDIR that is about to be deleted.
    const auto restoreTemp = juce::ScopeGuard { [&]
    {
        if (previousTemp != nullptr)
            setenv ("TMPDIR", savedTemp.c_str(), 1);
        else
            unsetenv ("TMPDIR");
    } };

    const auto scratchFolders = [&]
    {
        juce::StringArray names;
        for (const auto& f : temp.findChildFiles (juce::File::findDirectories, false, "tavik-render-batch-*"))
            names.add (f.getFileName());
        return names;
    };

    writeWav (file ("a.wav"), programme (2, 20 * 48000, 48000.0), 48000.0, 16);
    writeWav (file ("b.wav"), programme (2, 20 * 48000, 48000.0), 48000.0, 16);
    const auto out = file ("out");
    ASSERT_TRUE (out.createDirectory());
    const auto before = scratchFolders();

    // Two jobs for two files, so both renders are running when the batch is killed.
    const auto batch = startTool (withPlugin ({ "--block", "1", "--jobs", "2", "--out-dir", out.getFullPathName(), path ("a.wav"), path ("b.wav") }));
    ASSERT_GT (batch.pid, 0);

    auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (out.getNumberOfChildFiles (juce::File::findFiles) < 2 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    // Two temporary files mean two live renders. With one, the test could not show that the
    // batch's end reaches them all.
    ASSERT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 2) << "both renders started";

    // The folder that was not there before the start belongs to this batch; its name is kept so
    // that its removal can be checked at the end.
    juce::StringArray mine;
    for (const auto& name : scratchFolders())
        if (! before.contains (name))
            mine.add (name);
    ASSERT_EQ (mine.size(), 1);

    // The signal goes to the batch process alone and cannot be caught, so the renders must notice
    // for themselves that their parent is gone.
    ASSERT_EQ (kill (batch.pid, SIGKILL), 0);
    finishTool (batch);

    // The renders stop and clean up after themselves.
    deadline = juce::Time::getMillisecondCounter() + 20000;
    // Allows 20 s for the renders to see it and delete their temporary files; at one sample per
    // block they would not have finished by themselves in a moment.
    while (out.getNumberOfChildFiles (juce::File::findFiles) > 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 0);

    // The next batch removes the killed one's scratch folder.
    juce::Thread::sleep (5100);
    writeWav (file ("c.wav"), programme (2, 480, 48000.0), 48000.0, 16);
    // This batch inherits the same TMPDIR, which is how it comes across the dead one's folder.
    const auto next = runTool (withPlugin ({ "--out-dir", out.getFullPathName(), path ("c.wav") }), folder);
    ASSERT_EQ (next.exitCode, 0) << next.err;
    EXPECT_FALSE (temp.getChildFile (mine[0]).exists()) << mine[0];
}

TEST_F (RenderSafety, theBatchReportIsWrittenThroughALinkLikeASingleRendersOne)
{
    writeWav (file ("a.wav"), programme (2, 480, 48000.0), 48000.0, 16);
    const auto out = file ("out");
    ASSERT_TRUE (out.createDirectory());
    file ("real.json").replaceWithText ("{}");
    // link.json points to real.json. The path given to the tool is the link.
    ASSERT_TRUE (file ("real.json").createSymbolicLink (file ("link.json"), false));

    const auto batch = runTool (withPlugin ({ "--overwrite", "--report", path ("link.json"), "--out-dir", out.getFullPathName(), path ("a.wav") }), folder);
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    // A rename onto the link's own path would turn link.json into a plain file and leave {} in
    // real.json. Both checks together show that the link was followed.
    EXPECT_TRUE (file ("link.json").isSymbolicLink());
    EXPECT_TRUE (file ("real.json").loadFileAsString().contains ("tavik-render-report"));
}
#endif

TEST_F (RenderSafety, bypassAndDryMixAreBitExactAtTheInputsDepth)
{
    // Full scale both ways, one step in from it, and programme in between.
    for (const auto bits : { 16, 24 })
    {
        // The largest positive sample of the depth: 32767/32768 at 16 bits. Positive full scale
        // stops one step short of 1.0, while -1.0 itself can be stored.
        const auto full = (float) ((1 << (bits - 1)) - 1) / (float) (1 << (bits - 1));
        auto input = programme (2, 9600, 48000.0);
        input.applyGain (0.99f);
        for (int ch = 0; ch < 2; ++ch)
        {
            // The extremes are where a wrong scale, a clip or a rounding to the wrong side would
            // first show.
            input.setSample (ch, 10, full);
            input.setSample (ch, 11, -1.0f);
            input.setSample (ch, 12, full - 1.0f / (float) (1 << (bits - 1)));
        }

        const auto name = "in" + juce::String (bits) + ".wav";
        writeWav (file (name), input, 48000.0, bits);
        // Read back from the file, so the rounding to the input's depth has already happened and
        // the output can be held to an exact match.
        const auto original = readAudio (file (name)).buffer;

        for (const auto* setting : { "bypass=on", "mix=0" })
        {
            SCOPED_TRACE (juce::String (bits) + " bits, " + setting);
            // Gives names such as out16bypass.wav and out24mix.wav, so no run needs --overwrite.
            const auto out = "out" + juce::String (bits) + juce::String (setting).upToFirstOccurrenceOf ("=", false, false) + ".wav";
            const auto result = runTool (withPlugin ({ "--set", setting, path (name), path (out) }), folder);
            ASSERT_EQ (result.exitCode, 0) << result.err;
            // No tolerance: dither, or an output of a lower depth than the input, would give a
            // difference above zero.
            EXPECT_EQ (maxDifference (readAudio (file (out)).buffer, original), 0.0f);
        }
    }
}

TEST_F (RenderSafety, readsFloat64WavAndAiffcAndKeepsWavMetadata)
{
    auto input = programme (2, 4800, 48000.0);
    writeWav (file ("in.wav"), input, 48000.0, 32);
    writeFloat64Wav (file ("in64.wav"), input, 48000);

    // AIFF-C: the framework writes plain AIFF; the reader takes AIFC under either name.
    juce::AiffAudioFormat aiff;
    writeWith (aiff, file ("in.aifc"), input, 48000.0, 24);

    const auto reference = runTool (withPlugin ({ "--float", path ("in.wav"), path ("ref.wav") }), folder);
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    const auto f64 = runTool (withPlugin ({ "--float", path ("in64.wav"), path ("f64.wav") }), folder);
    ASSERT_EQ (f64.exitCode, 0) << f64.err;
    // Each double holds a float sample exactly, so both inputs are the same signal and the float
    // outputs may not differ at all.
    EXPECT_EQ (maxDifference (readAudio (file ("f64.wav")).buffer, readAudio (file ("ref.wav")).buffer), 0.0f);
    const auto aifc = runTool (withPlugin ({ path ("in.aifc"), path ("aifc.wav") }), folder);
    ASSERT_EQ (aifc.exitCode, 0) << aifc.err;
    EXPECT_EQ (readAudio (file ("aifc.wav")).buffer.getNumSamples(), 4800);

    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::riffInfoTitle, "Take 3");
    metadata.set (juce::WavAudioFormat::riffInfoArtist, "The Band");
    metadata.set (juce::WavAudioFormat::bwavDescription, "vocal");
    // The time reference counts samples since midnight: 172800000 is 3600 s at 48000 Hz, a take
    // that starts at one o'clock.
    metadata.set (juce::WavAudioFormat::bwavTimeReference, "172800000");
    juce::WavAudioFormat wav;
    writeWith (wav, file ("tagged.wav"), input, 48000.0, 24, metadata);

    const auto tagged = runTool (withPlugin ({ path ("tagged.wav"), path ("tagged-out.wav") }), folder);
    ASSERT_EQ (tagged.exitCode, 0) << tagged.err;
    // The reader takes over the stream, and the true has the stream deleted if no reader can be
    // made, so release() does not leak it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file ("tagged-out.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    for (const auto* key : { juce::WavAudioFormat::riffInfoTitle, juce::WavAudioFormat::riffInfoArtist,
                             juce::WavAudioFormat::bwavDescription, juce::WavAudioFormat::bwavTimeReference })
        EXPECT_EQ (reader->metadataValues[key], metadata[key]) << key;
}

TEST_F (RenderSafety, messagesNameTheRealCause)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    file ("regular.txt").replaceWithText ("x");
    const auto in = path ("in.wav");

    struct Case
    {
        juce::StringArray args;
        const char* says;
    };

    // 252 letters and ".wav" make 256 bytes, one more than the 255 that common file systems allow
    // in a name. The folder case passes an ordinary file as --out-dir.
    std::vector<Case> cases {
        { withPlugin ({ in, path (juce::String::repeatedString ("x", 252) + ".wav") }), "file name too long" },
        { withPlugin ({ "--out-dir", path ("regular.txt"), in }), "is not a folder" },
    };

   #if ! JUCE_WINDOWS
    // Each link points to the other, so following them never reaches a file. The second name does
    // not exist yet when the first link is made, which a symbolic link allows.
    ASSERT_TRUE (file ("loop-a").createSymbolicLink (file ("loop-b"), false));
    ASSERT_TRUE (file ("loop-b").createSymbolicLink (file ("loop-a"), false));
    // Opening a FIFO for reading waits for a writer, and none will come. The tool has to look at
    // the file type before it opens the input, or this test would hang.
    ASSERT_EQ (mkfifo (path ("fifo.wav").toRawUTF8(), 0600), 0);
    cases.push_back ({ withPlugin ({ path ("loop-a"), path ("o.wav") }), "loop of symbolic links" });
    cases.push_back ({ withPlugin ({ path ("fifo.wav"), path ("o.wav") }), "not a regular file" });
   #endif

    // Taken after the links and the FIFO exist, so they belong to the expected listing.
    const auto before = contents();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.says);
        expectRefused (runTool (c.args, folder), c.says);
        EXPECT_EQ (contents(), before);
    }

    // A hot input into FLAC gets advice FLAC can take.
    auto hot = programme (2, 4800, 48000.0);
    // 1.5 is above full scale and survives only because the input is written as 32-bit float.
    // Bypass then passes it unchanged to the output, which clips.
    hot.setSample (0, 100, 1.5f);
    writeWav (file ("hot.wav"), hot, 48000.0, 32);
    const auto clipped = runTool (withPlugin ({ "--set", "bypass=on", path ("hot.wav"), path ("hot.flac") }), folder);
    ASSERT_EQ (clipped.exitCode, 0) << clipped.err;
    EXPECT_TRUE (clipped.out.contains ("lower --set outputTrim")) << clipped.out;
    // FLAC stores integers only, so advice to use --float would send the user to an option this
    // output cannot follow.
    EXPECT_FALSE (clipped.out.contains ("use --float)")) << clipped.out;
}

TEST_F (RenderSafety, thePlotSpeaksEnglishUnlessAskedForSpanish)
{
    writeWav (file ("in.wav"), programme (2, 48000, 48000.0), 48000.0, 24);

    // One output name, so the captions match.
    for (const auto& [png, language] : { std::pair { "en.png", "en" }, std::pair { "es.png", "es" } })
    {
        const auto result = runTool (withPlugin ({ "--overwrite", "--plot-language", language, "--plot", path (png),
                                                   path ("in.wav"), path ("out.wav") }), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;
    }

    const auto byDefault = runTool (withPlugin ({ "--overwrite", "--plot", path ("default.png"), path ("in.wav"), path ("out.wav") }), folder);
    ASSERT_EQ (byDefault.exitCode, 0) << byDefault.err;

    // The label is the only thing that differs between the two languages.
    EXPECT_EQ (bytesOf (file ("default.png")), bytesOf (file ("en.png")));
    // Without this the equality above would prove little: a tool that ignored the language option
    // would produce three identical pictures.
    EXPECT_NE (bytesOf (file ("en.png")), bytesOf (file ("es.png")));
}

#if ! JUCE_WINDOWS
namespace
{
    /** A group this user may give a file other than its own: any, for root. */
    std::optional<gid_t> otherGroup()
    {
        // Root may give a file to any group number, even one with no entry in the group database,
        // so an offset from its own group will do.
        if (geteuid() == 0)
            return getegid() + 4321;

        gid_t groups[64];
        const auto count = getgroups (64, groups);

        // With more than 64 groups getgroups returns -1 and the loop does not run. The caller then
        // does without a group change, as it does for a user who is in no other group.
        for (int i = 0; i < count; ++i)
            if (groups[i] != getegid())
                return groups[i];

        return std::nullopt;
    }

    struct stat statOf (const juce::File& file)
    {
        // Zeroed first, since the result of stat is not checked: a missing file reads as mode 0
        // and group 0. Links are followed.
        struct stat info {};
        stat (file.getFullPathName().toRawUTF8(), &info);
        return info;
    }
}

TEST_F (RenderSafety, overwriteKeepsTheReplacedFilesPermissionsAndRefusesReadOnlyOnes)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    const auto group = otherGroup();

    struct Case
    {
        const char* name;
        mode_t mode;
        bool readOnly;
    };

    for (const auto& c : { Case { "private.wav", 0600, false }, Case { "shared.wav", 0664, false },
                           Case { "group.wav", 0640, false }, Case { "locked.wav", 0444, true } })
    {
        SCOPED_TRACE (c.name);
        const auto target = file (c.name);
        target.replaceWithText ("the user's own");
        ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);
        // An owner of -1 leaves the owner alone. gid holds the group the output must have
        // afterwards: the foreign one if the change worked, otherwise the group this process gives
        // new files.
        const auto gid = group && chown (target.getFullPathName().toRawUTF8(), static_cast<uid_t> (-1), *group) == 0 ? *group : getegid();

        juce::StringArray args { "--overwrite", path ("in.wav"), target.getFullPathName() };

        if (c.readOnly)
        {
            // As cp without -f: a file someone made read-only is left alone unless asked.
            const auto before = contents();
            // The refusal has to go by the mode bits, not by whether writing would work: 0444 does
            // not stop root, and the test expects the same answer when root runs it.
            expectRefused (runTool (withPlugin (args), folder), "read-only: give --force");
            EXPECT_EQ (target.loadFileAsString(), "the user's own");
            EXPECT_EQ (contents(), before);
            args.insert (0, "--force");
        }

        const auto replaced = runTool (withPlugin (args), folder);
        ASSERT_EQ (replaced.exitCode, 0) << replaced.err;
        EXPECT_EQ (readAudio (target).buffer.getNumSamples(), 4800);
        // Holds for locked.wav too: --force replaces the file, and the new one is read-only again
        // with 0444.
        EXPECT_EQ (statOf (target).st_mode & 07777, c.mode);
        EXPECT_EQ (statOf (target).st_gid, gid);
    }

    // A batch refuses a read-only output before its first render, and lists it.
    const auto out = file ("out");
    ASSERT_TRUE (out.createDirectory());
    // The batch names its output after the input, so in.wav is expected at out/in.wav, where this
    // file lies.
    out.getChildFile ("in.wav").replaceWithText ("kept");
    ASSERT_EQ (chmod (out.getChildFile ("in.wav").getFullPathName().toRawUTF8(), 0444), 0);
    auto batch = withPlugin ({ "--overwrite", "--out-dir", out.getFullPathName(), path ("in.wav") });
    expectRefused (runTool (batch, folder), "read-only (give --force with --overwrite to replace them): in.wav");
    EXPECT_EQ (out.getChildFile ("in.wav").loadFileAsString(), "kept");
    batch.insert (0, "--force");
    ASSERT_EQ (runTool (batch, folder).exitCode, 0);
    EXPECT_EQ (statOf (out.getChildFile ("in.wav")).st_mode & 07777, 0444u);
}

TEST_F (RenderSafety, cleansUpOnlyLeftoversOfItsOwnExactNameAndSaysWhatItRemoved)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    const auto out = file ("out");
    ASSERT_TRUE (out.createDirectory());

    // The near misses differ in one respect each: no tag, seven digits, capitals, no NAME between
    // the dots, or something after the ending. A looser pattern would delete a user's file.
    struct Case
    {
        const char* name;
        bool removed;
    };

    // Only the exact shape ".NAME.XXXXXXXX.tavik-partial" (eight lower-case hex digits) is ours.
    const Case cases[] {
        { ".a.wav.0123abcd.tavik-partial", true },
        { ".foo.tavik-partial", false },
        { ".x.y.tavik-partial", false },
        { ".a.wav.0123abc.tavik-partial", false },
        { ".a.wav.0123ABCD.tavik-partial", false },
        { ".A.WAV.0123ABCD.TAVIK-PARTIAL", false },
        { "..0123abcd.tavik-partial", false },
        { ".a.wav.0123abcd.tavik-partial.bak", false },
    };

    const auto oneMinuteAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);

    // Dated back by a minute, after the write that would set the time to now, so the files look
    // abandoned and not just made.
    const auto leave = [&] (const juce::String& name)
    {
        const auto leftover = out.getChildFile (name);
        ASSERT_TRUE (leftover.replaceWithText ("half a render"));
        ASSERT_TRUE (leftover.setLastModificationTime (oneMinuteAgo));
    };

    for (const auto& c : cases)
        leave (c.name);

    // Of our shape, but held by a live render (here: this test), or someone else's.
    leave (".held.wav.89abcdef.tavik-partial");
    // flock needs no write access, so a read-only descriptor can hold the exclusive lock. LOCK_NB
    // makes the call fail at once instead of waiting.
    const auto held = ::open (out.getChildFile (".held.wav.89abcdef.tavik-partial").getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (held, 0);
    ASSERT_EQ (flock (held, LOCK_EX | LOCK_NB), 0);
    // The lock lasts as long as the descriptor is open, so it must not be closed before the tool
    // has run. The guard also closes it when an ASSERT ends the test early.
    const auto closeHeld = juce::ScopeGuard { [held] { ::close (held); } };

    // Only root can give a file away, so the leftover of another user exists in that case alone,
    // and the check further down passes without it for other users.
    if (geteuid() == 0)
    {
        leave (".theirs.wav.fedcba98.tavik-partial");
        ASSERT_EQ (chown (out.getChildFile (".theirs.wav.fedcba98.tavik-partial").getFullPathName().toRawUTF8(), 4321, 4321), 0);
    }

    const auto result = runTool (withPlugin ({ path ("in.wav"), out.getChildFile ("new.wav").getFullPathName() }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;

    for (const auto& c : cases)
        EXPECT_EQ (out.getChildFile (c.name).exists(), ! c.removed) << c.name;

    EXPECT_TRUE (out.getChildFile (".held.wav.89abcdef.tavik-partial").exists());
    EXPECT_TRUE (geteuid() != 0 || out.getChildFile (".theirs.wav.fedcba98.tavik-partial").exists());

    // One line says what went, and why.
    ASSERT_EQ (result.errLines().size(), 1) << result.err;
    // The first case is the one leftover that may go, so its path must stand in the note. With a
    // single line in all, nothing can be removed unnoticed.
    EXPECT_TRUE (result.err.startsWith ("tavik-render: note: removed '" + out.getChildFile (cases[0].name).getFullPathName() + "'"))
        << result.err;
    EXPECT_TRUE (result.err.contains ("killed")) << result.err;
}

#ifdef TAVIK_RENDER_FS_SHIM
TEST_F (RenderSafety, theReplacedFileSurvivesAFailedCommitOnAnyFileSystemAndBesideAnotherRender)
{
    writeWav (file ("in.wav"), programme (2, 4800, 48000.0), 48000.0, 24);
    char resolved[PATH_MAX];
    // The folder is resolved, not the report, so that links in the scratch path are gone from the
    // name handed to the shim below.
    ASSERT_NE (realpath (folder.getFullPathName().toRawUTF8(), resolved), nullptr);
    const auto reportTarget = juce::File (juce::String::fromUTF8 (resolved)).getChildFile ("r.json").getFullPathName();

    struct Case
    {
        const char* what;
        const char* environment;
        bool reportFails;
    };

    // The third case is the control: without hard links a commit must also succeed when nothing
    // goes wrong, not just roll back well.
    const Case cases[] {
        { "hard links everywhere", "", true },
        { "no hard links (FAT, exFAT, network mounts)", "TAVIK_SHIM_NO_HARD_LINKS=1", true },
        { "no hard links, nothing fails", "TAVIK_SHIM_NO_HARD_LINKS=1", false },
        { "another render cleans up as the backup's name appears", "TAVIK_SHIM_CLEAN_AFTER_LINK=1", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Written again for every case, because the case in which nothing fails leaves a new
        // output and a new report.
        file ("out.wav").replaceWithText ("old output");
        ASSERT_EQ (chmod (path ("out.wav").toRawUTF8(), 0640), 0);
        file ("r.json").replaceWithText ("old report");

        // The output is renamed into place first; the report's rename then fails.
        const auto setup = "export LD_PRELOAD=" + shellQuote (TAVIK_RENDER_FS_SHIM)
                         + " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" " + c.environment
                         + (c.reportFails ? " TAVIK_SHIM_FAIL_RENAME_TO=" + shellQuote (reportTarget) : juce::String());
        const auto result = runToolAfter (setup, withPlugin ({ "--overwrite", "--report", path ("r.json"), path ("in.wav"), path ("out.wav") }), folder);

        if (c.reportFails)
        {
            expectRefused (result, "cannot write");
            EXPECT_EQ (file ("out.wav").loadFileAsString(), "old output");
            EXPECT_EQ (file ("r.json").loadFileAsString(), "old report");
        }
        else
        {
            ASSERT_EQ (result.exitCode, 0) << result.err;
            EXPECT_EQ (readAudio (file ("out.wav")).buffer.getNumSamples(), 4800);
            EXPECT_TRUE (file ("r.json").loadFileAsString().contains ("tavik-render-report"));
        }

        // True on both paths: a restored original has its own mode, and a replacement takes it
        // over.
        EXPECT_EQ (statOf (file ("out.wav")).st_mode & 07777, 0640u);
        EXPECT_FALSE (contents().joinIntoString (" ").contains (".tavik-partial")) << contents().joinIntoString (" ");
    }
}
#endif
#endif

namespace
{
    struct Chunk
    {
        juce::String id;
        juce::MemoryBlock data;
    };

    // The size field leaves out the padding byte. A 9-byte body gives 18 bytes: 8 of header with a
    // size of 9, the body, and one zero to reach an even length.
    juce::MemoryBlock chunkBytes (const char* id, const juce::MemoryBlock& data)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        out.writeInt ((int) data.getSize());
        out.write (data.getData(), data.getSize());

        if ((data.getSize() & 1) != 0)
            out.writeByte (0);

        return out.getMemoryBlock();
    }

    juce::MemoryBlock textBytes (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() + 1 }; // with its NUL, as tags are written
    }

    /** A 16-bit WAV of `frames` frames of programme, with the chunks given
        between its format chunk and its data; extensible with `mask` if set. */
    juce::MemoryBlock wavWith (int channels, int frames, std::optional<juce::uint32> mask, const std::vector<juce::MemoryBlock>& chunks)
    {
        juce::MemoryOutputStream format;
        // 0xfffe marks the extensible format, which needs the extra fields below to name the real
        // one; 1 is plain PCM.
        format.writeShort ((short) (mask ? 0xfffe : 1));
        format.writeShort ((short) channels);
        format.writeInt (48000);
        format.writeInt (48000 * channels * 2);
        format.writeShort ((short) (channels * 2));
        format.writeShort (16);

        if (mask)
        {
            // The extension takes 2 bytes for the valid bits, 4 for the channel mask and 16 for
            // the sub-format, 22 in all. With the 16 bytes before it and this 2-byte length the
            // chunk has 40.
            format.writeShort (22);
            format.writeShort (16);
            format.writeInt ((int) *mask);
            static constexpr juce::uint8 pcmGuid[] { 1, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            format.write (pcmGuid, sizeof (pcmGuid));
        }

        const auto audio = TestAudio::programme (channels, frames, 48000.0, 3);
        juce::MemoryOutputStream samples;

        // Scaled by 16000, a sample of 1.0 lands near half of the 16-bit range, so the cast to
        // short does not wrap.
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                samples.writeShort ((short) juce::roundToInt (audio.getSample (ch, i) * 16000.0f));

        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);
        body.write (chunkBytes ("fmt ", format.getMemoryBlock()).getData(), chunkBytes ("fmt ", format.getMemoryBlock()).getSize());

        for (const auto& chunk : chunks)
            body.write (chunk.getData(), chunk.getSize());

        const auto data = chunkBytes ("data", samples.getMemoryBlock());
        body.write (data.getData(), data.getSize());

        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        // The size covers "WAVE" and all the chunks, but not the 8 bytes of "RIFF" and the size
        // itself.
        file.writeInt ((int) body.getDataSize());
        file.write (body.getData(), body.getDataSize());
        return file.getMemoryBlock();
    }

    /** The chunks of a RIFF file or list body, padding skipped as RIFF pads. */
    std::vector<Chunk> chunksIn (const juce::MemoryBlock& bytes, size_t from)
    {
        std::vector<Chunk> chunks;
        const auto* data = static_cast<const char*> (bytes.getData());

        // A file is walked from 12, past "RIFF", the size and "WAVE"; a list body from 4, past its
        // type. The walk needs 8 bytes for another header.
        for (auto at = from; at + 8 <= bytes.getSize();)
        {
            const auto size = (size_t) juce::ByteOrder::littleEndianInt (data + at + 4);

            // A size that runs past the end stops the walk, and that chunk is left out, so a
            // truncated output shows up as a missing chunk rather than a read out of bounds.
            if (at + 8 + size > bytes.getSize())
                break;

            chunks.push_back ({ juce::String (data + at, 4), juce::MemoryBlock (data + at + 8, size) });
            // A size of 9 moves on by 18. Leaving out the padding would put the next header one
            // byte off and lose the chunks after it.
            at += 8 + size + (size & 1);
        }

        return chunks;
    }

    // Returns the first chunk with the id, or null. The pointer refers into the vector, which has
    // to outlive it unchanged.
    const Chunk* find (const std::vector<Chunk>& chunks, const char* id)
    {
        for (const auto& chunk : chunks)
            if (chunk.id == id)
                return &chunk;

        return nullptr;
    }
}

TEST_F (RenderSafety, keepsAWavInputsChunksAsTheyAreAndAddsNone)
{
    // A 9-byte title (padded to 10), then artist and comment: a reader that
    // forgets the padding loses the two after it.
    juce::MemoryOutputStream info;
    info.write ("INFO", 4);
    for (const auto& [id, text] : { std::pair { "INAM", "Take 3 b" }, std::pair { "IART", "The Band" }, std::pair { "ICMT", "mixed at night" } })
    {
        const auto tag = chunkBytes (id, textBytes (text));
        info.write (tag.getData(), tag.getSize());
    }
    const auto list = chunkBytes ("LIST", info.getMemoryBlock());

    juce::MemoryOutputStream cuePoints;
    // The count comes first, then 24 bytes for each point, so the chunk is 4 + 2 * 24 = 52 bytes
    // long. Both positions lie within the 4800 frames of the audio.
    cuePoints.writeInt (2);
    for (const auto& [identifier, offset] : { std::pair { 1, 1000 }, std::pair { 2, 3000 } })
    {
        cuePoints.writeInt (identifier);
        cuePoints.writeInt (offset);
        cuePoints.write ("data", 4);
        cuePoints.writeInt (0);
        cuePoints.writeInt (0);
        cuePoints.writeInt (offset);
    }
    const auto cue = chunkBytes ("cue ", cuePoints.getMemoryBlock());

    struct Case
    {
        const char* name;
        int channels;
        // Speaker positions as bits: 0x4 is front centre, 0x3 front left and right. No value means
        // a plain format chunk, and the output must then not gain a mask.
        std::optional<juce::uint32> mask;
        std::vector<juce::MemoryBlock> chunks;
        bool asFloat;
    };

    const Case cases[] {
        { "plain.wav", 2, std::nullopt, {}, false },
        { "tagged.wav", 2, std::nullopt, { list, cue }, false },
        { "centre.wav", 1, 0x4u, {}, false },
        { "centre-float.wav", 1, 0x4u, { cue }, true },
        { "front-pair.wav", 2, 0x3u, { list }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = wavWith (c.channels, 4800, c.mask, c.chunks);
        ASSERT_TRUE (file (c.name).replaceWithData (input.getData(), input.getSize()));
        const auto out = juce::String ("out-") + c.name;
        const auto result = runTool (withPlugin (c.asFloat ? juce::StringArray { "--float", path (c.name), path (out) }
                                                           : juce::StringArray { path (c.name), path (out) }), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto written = chunksIn (bytesOf (file (out)), 12);
        const auto original = chunksIn (input, 12);

        // Every chunk kept byte for byte; none the input did not have.
        for (const auto* id : { "LIST", "cue " })
        {
            // Checked both ways: a chunk the input had must be there, and one it lacked must not.
            // The ids are looked up in both files, so no case has to list what it expects.
            ASSERT_EQ (find (written, id) != nullptr, find (original, id) != nullptr) << id;

            if (find (original, id) != nullptr)
            {
                EXPECT_EQ (find (written, id)->data, find (original, id)->data) << id;
            }
        }

        // Float WAV needs its fact chunk (the frame count), which every float output carries.
        for (const auto& chunk : written)
            EXPECT_TRUE (chunk.id == "JUNK" || chunk.id == "fmt " || chunk.id == "data" || (c.asFloat && chunk.id == "fact")
                         || find (original, chunk.id.toRawUTF8()) != nullptr)
                << "added: " << chunk.id;

        if (const auto* tags = find (written, "LIST"))
        {
            // The titles are read from the output's list, starting after its "INFO" type. The two
            // tags behind the odd-sized title show that its padding was written and counted.
            const auto inside = chunksIn (tags->data, 4);
            ASSERT_EQ (inside.size(), 3u);
            EXPECT_EQ (juce::String (static_cast<const char*> (inside[1].data.getData())), "The Band");
            EXPECT_EQ (juce::String (static_cast<const char*> (inside[2].data.getData())), "mixed at night");
        }

        // The channel mask, in an extensible format chunk like the input's.
        const auto* format = find (written, "fmt ");
        ASSERT_NE (format, nullptr);
        const auto* fields = static_cast<const char*> (format->data.getData());
        // Only plain chunks show 3 for float or 1 for PCM in this field; an extensible one has
        // 0xfffe here and carries that code in its sub-format.
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (fields) & 0xffff, c.mask ? 0xfffe : (c.asFloat ? 3 : 1));

        if (c.mask)
        {
            ASSERT_GE (format->data.getSize(), 40u);
            // 16 bytes of basic fields, 2 of extension length and 2 of valid bits put the mask at
            // 20 and the sub-format right behind it at 24.
            EXPECT_EQ (juce::ByteOrder::littleEndianInt (fields + 20), *c.mask);
            EXPECT_EQ (juce::ByteOrder::littleEndianInt (fields + 24), c.asFloat ? 3u : 1u) << "sub-format";
        }

        const auto audio = readAudio (file (out));
        EXPECT_EQ (audio.buffer.getNumSamples(), 4800);
        EXPECT_EQ (audio.buffer.getNumChannels(), c.channels);
        EXPECT_EQ (audio.isFloat, c.asFloat);
    }
}

namespace
{
    /** A broadcast-wave chunk of version 2 (or 1), its loudness record filled
        with figures that no render of the test audio gives. */
    juce::MemoryBlock bextBody (int version)
    {
        // 602 bytes is the fixed part of the chunk; the coding history is appended behind it.
        // Zeroing the block ends the copied strings and leaves unused fields empty.
        juce::MemoryBlock body (602, true);
        auto* bytes = static_cast<char*> (body.getData());
        std::strcpy (bytes, "vocal take 3, the recorder's own words");
        std::strcpy (bytes + 256, "Field Recorder 9");
        // The version is a 16-bit field at 346 of which just the low byte is set; the zeroed block
        // supplies the high one.
        bytes[346] = static_cast<char> (version);

        for (int i = 0; i < 5 && version >= 2; ++i)
        {
            // Five signed values in hundredths, low byte first. -1234 stands for -12.34 and
            // becomes 0xfb2e, stored as 2e fb.
            const auto value = static_cast<juce::uint16> (static_cast<juce::int16> (-1234 - i));
            bytes[412 + 2 * i] = static_cast<char> (value & 0xff);
            bytes[413 + 2 * i] = static_cast<char> (value >> 8);
        }

        // With 29 more bytes the chunk is 631 long, an odd size, so the chunks after it also
        // depend on its padding.
        body.append ("A=PCM,F=48000,W=16,M=stereo\r\n", 29);
        return body;
    }

    int loudnessField (const juce::MemoryBlock& bext, int index)
    {
        // The cast to a signed 16-bit value brings the sign back: 0xfb2e reads as -1234, not
        // 64302.
        return static_cast<juce::int16> (juce::ByteOrder::littleEndianShort (static_cast<const char*> (bext.getData()) + 412 + 2 * index));
    }

    /** A bext chunk's bytes without its loudness record. */
    juce::MemoryBlock withoutLoudness (const juce::MemoryBlock& bext)
    {
        juce::MemoryBlock rest (bext);
        // Cuts bytes 412 to 421, the five 2-byte figures, so that all the rest of the chunk can be
        // compared as one block.
        rest.removeSection (412, 10);
        return rest;
    }
}

TEST_F (RenderSafety, keepsEveryChunkButThoseAboutTheOldSamplesRewritesTheLoudnessRecordAndNamesWhatItDrops)
{
    // Whole literals, NUL bytes and all.
    const auto bytes = [] <size_t size> (const char (&text)[size]) { return juce::MemoryBlock (text, size - 1); };
    juce::MemoryOutputStream exif;
    exif.write ("exif", 4);
    const auto exifVersion = chunkBytes ("ever", bytes ("0220"));
    exif.write (exifVersion.getData(), exifVersion.getSize());

    // What describes the recording, its tags, loops, scene and display: kept.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> kept {
        { "iXML", bytes ("<BWFXML><SCENE>12A</SCENE><TAKE>3</TAKE><TRACK_LIST><TRACK><NAME>Boom</NAME></TRACK></TRACK_LIST></BWFXML>") },
        { "id3 ", bytes ("ID3\x03\x00\x00\x00\x00\x00\x0a" "TIT2 title") },
        { "smpl", juce::MemoryBlock (60, true) },
        { "inst", bytes ("\x3c\x00\x00\x00\x7f\x00\x7f") }, // odd size: padded
        { "acid", juce::MemoryBlock (24, true) },
        { "cart", bytes ("0101Cart title") },
        { "axml", bytes ("<ebuCoreMain/>") },
        { "_PMX", bytes ("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>") },
        { "DISP", bytes ("\x01\x00\x00\x00Disp text") },
        { "LIST", exif.getMemoryBlock() },
        { "zzzz", bytes ("odd") }, // a chunk no one knows: kept as well
    };
    // Figures of the old samples: dropped, and said.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> dropped {
        { "PEAK", juce::MemoryBlock (24, true) }, { "levl", juce::MemoryBlock (128, true) }, { "MD5 ", juce::MemoryBlock (16, true) },
    };

    // Puts the kept chunks between the bext and JUNK chunks and the dropped ones, so a fault in
    // leaving one out or in its padding would show in its neighbours.
    const auto chunksFor = [&] (int bextVersion)
    {
        std::vector<juce::MemoryBlock> chunks { chunkBytes ("bext", bextBody (bextVersion)), chunkBytes ("JUNK", juce::MemoryBlock (40, true)) };
        for (const auto& [id, data] : kept)
            chunks.push_back (chunkBytes (id, data));
        for (const auto& [id, data] : dropped)
            chunks.push_back (chunkBytes (id, data));
        return chunks;
    };

    struct Case
    {
        const char* name;
        int bextVersion;
        juce::StringArray options;
        bool loudnessKnown; // the record holds the output's figures; else unknown (0x7FFF)
    };

    const Case cases[] {
        { "v2", 2, {}, true },
        { "v2-no-loudness", 2, { "--no-loudness" }, false },
        { "v2-float", 2, { "--float" }, true },
        { "v1", 1, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = wavWith (2, 48000, std::nullopt, chunksFor (c.bextVersion));
        const auto in = file (juce::String (c.name) + ".wav");
        const auto out = file (juce::String (c.name) + "-out.wav");
        ASSERT_TRUE (in.replaceWithData (input.getData(), input.getSize()));
        auto args = c.options;
        // The report has the same name in all rounds, which is why --overwrite is needed from the
        // second one on.
        args.addArray ({ "--report", path ("r.json"), "--overwrite", in.getFullPathName(), out.getFullPathName() });
        const auto result = runTool (withPlugin (args), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto original = chunksIn (input, 12);
        const auto written = chunksIn (bytesOf (out), 12);

        for (const auto& [id, data] : kept)
        {
            SCOPED_TRACE (id);
            const auto* chunk = find (written, id);
            ASSERT_NE (chunk, nullptr);
            EXPECT_EQ (chunk->data, data);
        }

        // The input's figures must be gone entirely: no longer true of the rendered samples, they
        // would mislead a program that trusts them.
        for (const auto& [id, data] : dropped)
            EXPECT_EQ (find (written, id), nullptr) << id;

        // One JUNK, the output's own room for an RF64 header, not the input's 40 bytes.
        EXPECT_EQ (std::count_if (written.begin(), written.end(), [] (const Chunk& k) { return k.id == "JUNK"; }), 1);
        // The header that RF64 needs for files too large for 32-bit sizes has three 8-byte sizes
        // and a 4-byte count, 28 bytes in all. The input's own JUNK had 40, so the size tells
        // whose it is.
        EXPECT_EQ (find (written, "JUNK")->data.getSize(), 28u);

        // The note names what was dropped, once, on one line.
        ASSERT_EQ (result.errLines().size(), 1) << result.err;
        // Compared as a whole, so the order of the names, the space in 'MD5 ' and the wording are
        // all fixed.
        EXPECT_EQ (result.errLines()[0], "tavik-render: note: '" + in.getFullPathName() + "': 'PEAK', 'levl', 'MD5 ' left out of the output "
                                         "(they describe the input's samples, not the rendered ones)");

        // The broadcast-wave chunk as it was, but for its loudness record: the output's own, or unknown.
        const auto* bext = find (written, "bext");
        ASSERT_NE (bext, nullptr);
        // The history text, the originator and the description must come through byte for byte,
        // whatever happens to the loudness figures.
        EXPECT_EQ (withoutLoudness (bext->data), withoutLoudness (find (original, "bext")->data));
        const auto report = juce::JSON::parse (file ("r.json").loadFileAsString())["files"][0]["output"]["loudness"];

        if (c.bextVersion < 2)
        {
            // Version 1 has no record there: its reserved bytes stay as they came.
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ (loudnessField (bext->data, i), 0);
        }
        else if (! c.loudnessKnown)
        {
            // All five must be marked unknown. The input's -1234 and its successors describe the
            // old samples and may not survive just because no new figures were measured.
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ (loudnessField (bext->data, i), 0x7fff) << i;
        }
        else
        {
            int i = 0;
            // The names stand in the order of the record's fields, since i counts along with them;
            // a reordering would compare the wrong pair.
            for (const auto* figure : { "integratedLufs", "rangeLu", "truePeakDbtp", "maxMomentaryLufs", "maxShortTermLufs" })
            {
                SCOPED_TRACE (figure);
                // A figure missing from the report would convert to 0 and be compared as if it had
                // been measured, so its type is checked first.
                ASSERT_TRUE (report[figure].isDouble() || report[figure].isInt()) << file ("r.json").loadFileAsString();
                // The record holds hundredths: -23.45 in the report has to appear as -2345. The
                // tolerance of 1 allows for the rounding.
                EXPECT_NEAR (loudnessField (bext->data, i++), static_cast<double> (report[figure]) * 100.0, 1.0);
            }
        }

        EXPECT_EQ (readAudio (out).buffer.getNumSamples(), 48000);
    }
}

TEST_F (RenderSafety, metadataAnOutputCannotHoldIsNamedInANote)
{
    juce::MemoryOutputStream info;
    info.write ("INFO", 4);
    const auto title = chunkBytes ("INAM", textBytes ("Take 3"));
    info.write (title.getData(), title.getSize());
    // Three kinds of metadata in a valid WAV. The same file serves for the FLAC case, where all
    // are lost, and for the WAV case, where none is.
    const auto input = wavWith (2, 4800, std::nullopt, { chunkBytes ("bext", bextBody (2)), chunkBytes ("LIST", info.getMemoryBlock()),
                                                         chunkBytes ("iXML", textBytes ("<BWFXML/>")) });
    ASSERT_TRUE (file ("tagged.wav").replaceWithData (input.getData(), input.getSize()));

    // An AIFF's own tags: a name and an annotation after the sound data.
    writeWav (file ("plain.wav"), programme (2, 4800, 48000.0), 48000.0, 16);
    juce::AiffAudioFormat aiff;
    {
        // The braces end the writer's life before the file is read back below: the format finishes
        // its header and flushes when the writer is destroyed.
        auto stream = file ("tagged.aif").createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        const auto audio = programme (2, 4800, 48000.0);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }
    auto aif = bytesOf (file ("tagged.aif"));
    for (const auto& [id, text] : { std::pair { "NAME", "Take 3" }, std::pair { "ANNO", "mixed at night" } })
    {
        juce::MemoryOutputStream chunk;
        chunk.write (id, 4);
        // AIFF sizes are big-endian, and text chunks carry no NUL, so the size is the bare length:
        // 6 for "Take 3", 14 for the annotation.
        chunk.writeIntBigEndian ((int) std::strlen (text));
        chunk.write (text, std::strlen (text));
        if ((std::strlen (text) & 1) != 0)
            chunk.writeByte (0);
        aif.append (chunk.getData(), chunk.getDataSize());
    }
    // The size in the FORM header still ends at the sound data. It is set to the file's length
    // less the 8 bytes of the header, as big-endian bytes, or a reader that respects it would
    // never reach the added chunks.
    const auto formSize = juce::ByteOrder::swapIfLittleEndian (static_cast<juce::uint32> (aif.getSize() - 8));
    aif.copyFrom (&formSize, 4, 4);
    ASSERT_TRUE (file ("tagged.aif").replaceWithData (aif.getData(), aif.getSize()));

    struct Case
    {
        const char* input;
        const char* output;
        juce::String note; // empty: nothing to leave out, and nothing said
    };

    // The third case shows that the note depends on the output and not on the tags alone; the
    // fourth, that a FLAC output says nothing when the input has no metadata to lose.
    const Case cases[] {
        { "tagged.wav", "a.flac", "'bext', 'LIST/INFO', 'iXML' left out of the output (a FLAC output carries no chunks: write a .wav to keep them)" },
        { "tagged.aif", "b.wav", "'NAME', 'ANNO' left out of the output (an AIFF's chunks do not carry into a WAV)" },
        { "tagged.wav", "c.wav", "" },
        { "plain.wav", "d.flac", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto result = runTool (withPlugin ({ path (c.input), path (c.output) }), folder);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        if (c.note.isEmpty())
        {
            EXPECT_TRUE (result.errLines().isEmpty()) << result.err;
        }
        else
        {
            ASSERT_EQ (result.errLines().size(), 1) << result.err;
            // The path is the input's, since a batch with several files would otherwise leave open
            // which one lost its tags.
            EXPECT_EQ (result.errLines()[0], "tavik-render: note: '" + path (c.input) + "': " + c.note);
        }
    }
}
