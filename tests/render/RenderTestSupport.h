#pragma once

#include "SystemPath.h"
#include "processor/OstralTavikProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <spawn.h>
 #include <unistd.h>
 #include <sys/wait.h>
#endif

/** Shared by the render tool's tests: a scratch folder, WAV helpers and a way
    to run the built tool as a user would. */
namespace RenderTestSupport
{
    /** The bundle built in this tree: its module sits at Contents/<arch>/<name>.so. */
    inline juce::File builtBundle()
    {
        return juce::File (TAVIK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    struct ToolResult
    {
        int exitCode = -1;
        juce::String out, err;

        juce::StringArray errLines() const
        {
            juce::StringArray lines;
            lines.addLines (err.trimEnd());
            lines.removeEmptyStrings();
            return lines;
        }
    };

   #if JUCE_WINDOWS
    inline juce::String shellQuote (const juce::String& arg) { return "\"" + arg + "\""; }
    inline int exitCodeOf (int status) { return status; }
    // cmd.exe strips one pair of quotes around the whole command line.
    inline juce::String wholeCommand (const juce::String& command) { return "\"" + command + "\""; }
   #else
    inline juce::String shellQuote (const juce::String& arg) { return "'" + arg.replace ("'", "'\\''") + "'"; }
    inline int exitCodeOf (int status) { return WIFEXITED (status) ? WEXITSTATUS (status) : -1; }
    inline juce::String wholeCommand (const juce::String& command) { return command; }
   #endif

    /** Runs tavik-render with the arguments, its command line led by `prefix`
        (another program that starts it, or nothing); its output is captured in `scratch`. */
    inline ToolResult runToolStartedBy (const juce::String& prefix, const juce::StringArray& args, const juce::File& scratch)
    {
        const auto outFile = scratch.getChildFile ("tool-stdout.txt");
        const auto errFile = scratch.getChildFile ("tool-stderr.txt");
        auto command = prefix + shellQuote (TAVIK_RENDER_EXE);

        for (const auto& arg : args)
            command << " " << shellQuote (arg);

        command << " > " << shellQuote (outFile.getFullPathName()) << " 2> " << shellQuote (errFile.getFullPathName());

        ToolResult result;
        // An argument holding a name that is not UTF-8 (SystemPath) goes out as its bytes.
        result.exitCode = exitCodeOf (std::system (SystemPath::toBytes (wholeCommand (command)).c_str()));
        result.out = outFile.loadFileAsString();
        result.err = errFile.loadFileAsString();
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

    /** Runs tavik-render with the arguments; its output is captured in `scratch`. */
    inline ToolResult runTool (const juce::StringArray& args, const juce::File& scratch)
    {
        return runToolStartedBy ({}, args, scratch);
    }

    /** Waits up to a minute for `count` files to appear in `folder` (a render's
        temporary outputs appear once its plug-in is loaded); the files there. */
    inline int waitForFiles (const juce::File& folder, int count)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (folder.getNumberOfChildFiles (juce::File::findFiles) < count && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);

        return folder.getNumberOfChildFiles (juce::File::findFiles);
    }

   #if ! JUCE_WINDOWS
    /** Runs the tool through /bin/sh after `setup` (ulimit, trap, exported variables). */
    inline ToolResult runToolAfter (const juce::String& setup, const juce::StringArray& args, const juce::File& scratch)
    {
        return runToolStartedBy ("/bin/sh -c " + shellQuote (setup + "; exec \"$0\" \"$@\"") + " ", args, scratch);
    }

    /** A tool started in the background, its output going to files outside
        the scratch folder. */
    struct RunningTool
    {
        pid_t pid = -1;
        juce::File out, err;
    };

    inline RunningTool startTool (const juce::StringArray& args)
    {
        RunningTool tool;
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        tool.out = temp.getNonexistentChildFile ("tavik-render-out", ".txt", false);
        tool.err = temp.getNonexistentChildFile ("tavik-render-err", ".txt", false);

        std::vector<std::string> strings { TAVIK_RENDER_EXE };
        for (const auto& arg : args)
            strings.push_back (arg.toStdString());
        std::vector<char*> argv;
        for (auto& string : strings)
            argv.push_back (string.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, tool.out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen (&actions, 2, tool.err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        if (posix_spawn (&tool.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            tool.pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        return tool;
    }

    inline ToolResult finishTool (const RunningTool& tool)
    {
        int status = 0;
        ToolResult result;
        result.exitCode = waitpid (tool.pid, &status, 0) == tool.pid ? exitCodeOf (status) : -1;
        result.out = tool.out.loadFileAsString();
        result.err = tool.err.loadFileAsString();
        tool.out.deleteFile();
        tool.err.deleteFile();
        return result;
    }
   #endif

    inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
    {
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        int bits = 0;
        bool isFloat = false;
    };

    inline Audio readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Audio audio;

        if (reader == nullptr)
            return audio;

        audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
        audio.sampleRate = reader->sampleRate;
        audio.bits = (int) reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        return audio;
    }

    inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return worst;
    }

    /** The deepest gain reduction the processor itself reports (its history
        queue) for the audio at its default settings, in dB. */
    inline float deepestReduction (juce::AudioBuffer<float> audio, double sampleRate, int fromSample = 0)
    {
        OstralTavikProcessor processor;
        processor.prepareToPlay (sampleRate, OstralTavikProcessor::chunkSize);
        juce::MidiBuffer midi;
        std::array<HistoryPoint, OstralTavikProcessor::maxPullCount> pulled;
        float deepest = 0.0f;

        // One chunk per block, so each history record maps to a known position.
        for (int start = 0; start < audio.getNumSamples(); start += OstralTavikProcessor::chunkSize)
        {
            const auto n = std::min (OstralTavikProcessor::chunkSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            processor.processBlock (block, midi);

            if (processor.pullHistory (pulled.data()) == 1 && start >= fromSample)
                deepest = std::max (deepest, pulled[0].reductionDb);
        }

        return deepest;
    }

    /** A fresh folder under the system temp folder, removed after each test. */
    class ScratchFolder : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Random, so tests running in parallel processes never share a folder.
            const auto name = "tavik-render-tests-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

        /** The tool's arguments with this tree's bundle first. */
        static juce::StringArray withPlugin (juce::StringArray args)
        {
            args.insert (0, builtBundle().getFullPathName());
            args.insert (0, "--plugin");
            return args;
        }

        /** Names of everything in the folder, sorted. */
        juce::StringArray contents() const
        {
            juce::StringArray names;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                names.add (entry.getFile().getFileName());

            names.sort (false);
            return names;
        }

        juce::File folder;
    };
}
