#include "BatchRunner.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "Renderer.h"
#include "SystemPath.h"
#include "TargetFiles.h"
#include "TerminalText.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
 #define TAVIK_ISATTY _isatty
 #define TAVIK_STDERR_FILENO 2
#else
 #include <unistd.h>
 #if JUCE_LINUX
  #include <sys/prctl.h>
 #endif
 #define TAVIK_ISATTY isatty
 #define TAVIK_STDERR_FILENO STDERR_FILENO
#endif

namespace
{
    // Set by Ctrl-C, a closed terminal or a kill, so the render stops between
    // blocks and cleans up its temporary file.
    volatile std::sig_atomic_t interrupted = 0;

    void onInterrupt (int)
    {
        interrupted = 1;
    }

    /** Stops the render cleanly on the signal, unless the signal was ignored
        when the tool started: that is how nohup and background jobs keep a
        render alive. */
    void stopOn (int signalNumber)
    {
       #if JUCE_WINDOWS
        std::signal (signalNumber, onInterrupt);
       #else
        struct sigaction current {};

        if (sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            return;

        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset (&action.sa_mask);
        sigaction (signalNumber, &action, nullptr);
       #endif
    }

    /** A batch's render dies with the batch: a killed batch leaves no renders
        running on. */
    bool followParent (int parent)
    {
       #if JUCE_LINUX
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        // The batch may have gone before the line above.
        return getppid() == parent;
       #else
        juce::ignoreUnused (parent);
        return true;
       #endif
    }

    /** The program that is running, wherever the user started it from and by
        whatever name: never a path built from argv[0] and the current folder. */
    juce::File runningExecutable()
    {
       #if JUCE_LINUX
        return juce::File ("/proc/self/exe");
       #else
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
       #endif
    }

    juce::File defaultPluginBundle()
    {
        const auto name = juce::String ("Ostrawerk Tavik.vst3");
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getChildFile (name);

        // The program file itself: started by name from the PATH, argv[0] says
        // nothing of where it is.
        const auto running = runningExecutable();
        const auto self = running.isSymbolicLink() ? running.getLinkedTarget() : running;

        // The copy installed beside this tool first: <prefix>/bin/tavik-render uses
        // <prefix>/lib/vst3 (the package's /usr, an administrator's /usr/local).
        juce::Array<juce::File> candidates;
        if (self.getParentDirectory().getFileName() == "bin")
            candidates.add (self.getParentDirectory().getSiblingFile ("lib").getChildFile ("vst3").getChildFile (name));
        candidates.add (home);

        // Only the build tree's tool falls back on the build's bundle, named in a
        // note the build writes beside it: an installed copy carries no path of
        // a build, where another user could plant a plug-in. The note names the
        // module inside the bundle: Contents/<arch>/<name>.so.
        const auto buildNote = self.getSiblingFile (self.getFileName() + ".build-tree");
        if (buildNote.existsAsFile())
            candidates.add (juce::File (buildNote.loadFileAsString().trim())
                                .getParentDirectory().getParentDirectory().getParentDirectory());

        for (const auto& candidate : candidates)
            if (candidate.isDirectory())
                return candidate;

        return home;
    }

    int fail (const juce::String& message, int exitCode)
    {
        // One line, and no name's control characters reach the terminal raw.
        std::cerr << "tavik-render: error: " << TerminalText::escaped (message).toStdString()
                  << std::endl;
        return exitCode;
    }

    /** A warning, or a note when the message starts with "note: ". */
    void warn (const juce::String& message)
    {
        const auto isNote = message.startsWith ("note: ");
        std::cerr << (isNote ? "tavik-render: note: " : "tavik-render: warning: ")
                  << TerminalText::escaped (isNote ? message.substring (6) : message).toStdString() << std::endl;
    }

    /** What was printed must have arrived: a full disk or a closed pipe
        behind stdout is an error, as a report that cannot be written is. */
    int finishOutput (const juce::String& what, int exitCode, const juce::String& after = {})
    {
        errno = 0;
        std::cout.flush();

        if (std::fflush (stdout) != 0 || std::ferror (stdout) != 0 || std::cout.fail())
            return fail ("cannot write " + what + " to standard output"
                         + (errno != 0 ? ": " + juce::String::fromUTF8 (std::strerror (errno)) : juce::String()) + after, 1);

        return exitCode;
    }

    /** Items joined with commas, broken into lines that fit a terminal. */
    juce::String wrapList (const juce::StringArray& items, const juce::String& indent)
    {
        juce::String text, line;

        for (int i = 0; i < items.size(); ++i)
        {
            const auto item = items[i] + (i + 1 < items.size() ? "," : "");

            if (line.isNotEmpty() && line.length() + 1 + item.length() > 80 - indent.length())
            {
                text << line << "\n" << indent;
                line.clear();
            }

            line << (line.isEmpty() ? "" : " ") << item;
        }

        return text + line;
    }

    /** A bar on stderr, for terminals only, once a render has run long enough to need one. */
    class ProgressBar
    {
    public:
        ProgressBar() : enabled (TAVIK_ISATTY (TAVIK_STDERR_FILENO) != 0) {}

        bool update (double fraction)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (enabled && now - started > 500.0 && now - lastDrawn > 100.0)
            {
                constexpr int width = 40;
                const auto filled = juce::jlimit (0, width, static_cast<int> (fraction * width));
                std::cerr << "\r  rendering [" << std::string (static_cast<size_t> (filled), '#')
                          << std::string (static_cast<size_t> (width - filled), '.') << "] "
                          << juce::roundToInt (fraction * 100.0) << "%" << std::flush;
                lastDrawn = now;
                shown = true;
            }

            return interrupted == 0;
        }

        void clear()
        {
            if (shown)
                std::cerr << "\r" << std::string (60, ' ') << "\r" << std::flush;

            shown = false;
        }

    private:
        const bool enabled;
        const double started = juce::Time::getMillisecondCounterHiRes();
        double lastDrawn = 0.0;
        bool shown = false;
    };

    juce::String decibels (double db)
    {
        return std::isfinite (db) ? juce::String (db, 1) + " dBFS" : juce::String ("-inf dBFS");
    }

    juce::String figure (double value, const char* unit)
    {
        return std::isfinite (value) ? juce::String (value, 1) + " " + unit : juce::String ("-inf ") + unit;
    }

    juce::String timeShare (double seconds, const RenderSummary& s)
    {
        const auto length = s.lengthSeconds();
        return juce::String (seconds, 1) + " s (" + juce::String (juce::roundToInt (length > 0.0 ? 100.0 * seconds / length : 0.0)) + "%)";
    }

    juce::String describeLoudness (const LoudnessFigures& f)
    {
        // A range exists only between loudness figures: none for silence, never "-inf LU".
        return figure (f.integratedLufs, "LUFS") + ", range " + (std::isfinite (f.rangeLu) ? figure (f.rangeLu, "LU") : "-") + ", max short-term "
             + figure (f.maxShortTermLufs, "LUFS") + ", max momentary " + figure (f.maxMomentaryLufs, "LUFS")
             + ", true peak " + figure (f.truePeakDb, "dBTP");
    }

    /** A path as the summary prints it: control characters written out. */
    juce::String shown (const juce::File& file)
    {
        return TerminalText::escaped (file.getFullPathName());
    }

    void printSummary (const RenderSummary& s)
    {
        const auto channels = s.numChannels == 1 ? "mono" : "stereo";
        const auto format = juce::String (s.outputBits == 32 ? "32-bit float" : "24-bit")
                          + (s.output.getFileExtension().equalsIgnoreCase (".flac") ? " FLAC" : " WAV");

        const auto hasFile = s.input != juce::File();
        const auto source = ! s.demo ? shown (s.input)
                          : hasFile  ? "the demo clip, written to " + shown (s.input)
                                     : juce::String ("the demo clip (not kept)");

        std::cout << "rendered  " << shown (s.output) << "\n"
                  << "  from      " << source << "\n";

        if (s.hasKey())
            std::cout << "  key       " << shown (s.key) << " (" << (s.keyChannels == 1 ? "mono" : "stereo") << ", "
                      << juce::String ((double) s.keyLengthInSamples / s.sampleRate, 2) << " s"
                      << (s.keyLengthInSamples < s.lengthInSamples ? ", then silence" : "")
                      << (s.keyDrives ? "; drives the detector)" : "; keyInput off: routed, the input drives the detector)") << "\n";

        std::cout << "  plug-in   " << s.pluginDescription << "\n"
                  << "  format    " << juce::String (s.sampleRate, 0) << " Hz, " << channels << ", " << format << "\n";

        if (s.preset.isNotEmpty())
            std::cout << "  preset    " << Renderer::describePreset (s) << "\n";

        if (s.loadedState != juce::File())
            std::cout << "  state     " << shown (s.loadedState) << "\n";

        if (! s.settings.isEmpty())
            std::cout << "  settings  " << wrapList (s.settings, "            ") << "\n";

        std::cout << "  length    " << juce::String (s.lengthSeconds(), 2) << " s\n";

        if (s.latencySamples > 0)
            std::cout << "  latency   " << s.latencySamples << " samples ("
                      << juce::String (1000.0 * s.latencySamples / s.sampleRate, 1) << " ms), made up: the output is aligned with the input\n";

        if (s.promisedSamples > s.lengthInSamples)
            std::cout << "  warning   the input is cut short: its header promises "
                      << juce::String ((double) s.promisedSamples / s.sampleRate, 2) << " s; what it holds was rendered\n";

        if (s.lengthInSamples == 0)
            std::cout << "  warning   the input holds no samples: nothing to render or measure\n";

        if (s.nonFiniteInputSamples > 0 || s.nonFiniteOutputSamples > 0 || s.nonFiniteKeySamples > 0)
            std::cout << "  warning   " << s.nonFiniteInputSamples
                      << (s.hasKey() ? " input, " + juce::String (s.nonFiniteKeySamples) + " key and " : juce::String (" input and "))
                      << s.nonFiniteOutputSamples << " output samples were not finite (NaN or infinite); levels count the finite ones\n";

        std::cout << "  input     peak " << decibels (s.inputPeakDb) << ", RMS " << decibels (s.inputRmsDb) << "\n";

        if (s.hasKey())
            std::cout << "  key       peak " << decibels (s.keyPeakDb) << ", RMS " << decibels (s.keyRmsDb) << "\n";

        std::cout << "  output    peak " << decibels (s.outputPeakDb) << ", RMS " << decibels (s.outputRmsDb)
                  << (! s.clippedInFile() ? juce::String()
                      : " (" + juce::String (s.clippedOutputSamples) + " samples clipped in the file: "
                          + (s.output.getFileExtension().equalsIgnoreCase (".flac") ? "lower --set outputTrim, or write a .wav with --float)"
                                                                                   : "use --float)")) << "\n"
                  << "  largest gain reduction (measured) " << juce::String (s.largestReductionDb, 1) << " dB\n"
                  << "  reducing  more than 1 dB for " << timeShare (s.secondsOver1Db, s) << ", 3 dB for "
                  << timeShare (s.secondsOver3Db, s) << ", 6 dB for " << timeShare (s.secondsOver6Db, s) << "\n"
                  << "            (measured per 128 samples from input and output peaks, make-up and trim\n"
                  << "            taken out: a hosted plug-in publishes no meter)\n";

        if (s.loudnessMeasured && s.lengthInSamples == 0)
            std::cout << "  loudness  none: no samples\n";
        else if (s.loudnessMeasured)
            std::cout << "  loudness  in  " << describeLoudness (s.inputLoudness) << "\n"
                      << "            out " << describeLoudness (s.outputLoudness) << "\n";

        std::cout << "  realtime factor " << juce::roundToInt (s.realtimeFactor()) << "x\n";
    }

    /** A report figure for the batch table, "-" where there is none. */
    juce::String cell (const juce::var& value, int width)
    {
        const auto text = value.isDouble() || value.isInt() || value.isInt64() ? juce::String (static_cast<double> (value), 1)
                                                                              : juce::String ("-");
        return text.paddedLeft (' ', width);
    }

    /** A rendered file's status in the batch table: "ok", or how many samples its file clips. */
    juce::String okStatus (const juce::var& entry)
    {
        const auto clipped = static_cast<juce::int64> (entry["output"]["clippedSamples"]);
        return clipped > 0 ? "ok, " + juce::String (clipped) + " samples clipped" : juce::String ("ok");
    }

    /** Writes the report of a render or batch that did not complete. A stopped
        one never replaces a report that is there (it would hold only cancelled
        files); nothing it may not replace is replaced. Says why when it writes none. */
    juce::String writeReportAfterFailure (const RenderOptions& options, const juce::Array<juce::var>& entries)
    {
        const auto target = resolveLinks (options.report);

        if (interrupted != 0 && (SystemPath::exists (target) || SystemPath::isSymbolicLink (options.report)))
            return "note: the report '" + target.getFullPathName() + "' is left as it was: the render was stopped";

        if (auto error = checkWritableTarget (target, options.overwrite, options.replaceReadOnly, "report"); error.isNotEmpty())
            return "no report written: " + error;

        PendingFile report (target, options.overwrite);

        if (auto error = report.write (RenderReport::encode (entries)); error.isNotEmpty())
            return "no report written: " + error;

        if (auto error = PendingFile::commitAll ({ &report }); error.isNotEmpty())
            return "no report written: " + error;

        return {};
    }

    int runBatch (const RenderOptions& options)
    {
        BatchRunner runner (options, runningExecutable(), interrupted);
        const auto started = juce::Time::getMillisecondCounterHiRes();

        std::cerr << "tavik-render: " << options.inputs.size() << " files, " << juce::jmin (options.jobs, options.inputs.size())
                  << " at a time\n" << std::flush;

        const auto results = runner.run ([] (const BatchRunner::Result& r, int done, int total)
        {
            const auto count = "[" + juce::String (done).paddedLeft (' ', juce::String (total).length()) + "/" + juce::String (total) + "] ";

            // A name may hold a line break: shown escaped, so one file stays one line.
            if (r.ok)
                std::cerr << count << "done   " << TerminalText::escaped (r.input.getFileName()) << " -> "
                          << TerminalText::escaped (r.output.getFullPathName()) << " (" << juce::String (r.seconds, 1) << " s)";
            else
                std::cerr << count << "FAILED " << TerminalText::escaped (r.input.getFileName()) << ": "
                          << r.error.replaceCharacters ("\r\n", "  ");

            std::cerr << std::endl;

            // Under the file's line, so a warning says which file it is about.
            for (const auto& warning : r.warnings)
                std::cerr << juce::String().paddedLeft (' ', count.length())
                          << (warning.startsWith ("note: ") ? warning : "warning: " + warning).replaceCharacters ("\r\n", "  ")
                          << std::endl;
        });

        if (runner.error().isNotEmpty())
            return fail (runner.error(), 1);

        juce::Array<juce::var> entries;
        auto failed = 0;

        std::cout << "batch     " << results.size() << " files into " << TerminalText::escaped (options.outDir.getFullPathName()) << ", "
                  << juce::jmin (options.jobs, results.size()) << " at a time, "
                  << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s\n"
                  << "  " << juce::String ("file").paddedRight (' ', 32) << "in LUFS  out LUFS  out dBTP  max GR dB  status\n";

        for (const auto& r : results)
        {
            entries.add (r.entry);
            failed += r.ok ? 0 : 1;
            // Padded by the columns the name takes on a terminal, not by its characters.
            std::cout << "  " << TerminalText::cell (r.input.getFileName(), 31) << " "
                      << cell (r.entry["input"]["loudness"]["integratedLufs"], 7) << cell (r.entry["output"]["loudness"]["integratedLufs"], 10)
                      << cell (r.entry["output"]["loudness"]["truePeakDbtp"], 10) << cell (r.entry["gainReduction"]["largestDb"], 11)
                      << "  " << (r.ok ? okStatus (r.entry) : "failed: " + r.error.replaceCharacters ("\r\n", "  ")) << "\n";
        }

        std::cout << "  " << (results.size() - failed) << " rendered, " << failed << " failed\n";

        if (options.report != juce::File() && interrupted != 0)
        {
            if (const auto why = writeReportAfterFailure (options, entries); why.isNotEmpty())
                warn (why);
        }
        else if (options.report != juce::File())
        {
            // Through a link, as a single render writes it.
            PendingFile report (resolveLinks (options.report), options.overwrite);

            if (auto error = report.write (RenderReport::encode (entries)); error.isNotEmpty())
                return fail (error, 1);

            juce::StringArray kept;

            if (auto error = PendingFile::commitAll ({ &report }, &kept); error.isNotEmpty())
                return fail (error, 1);

            for (const auto& note : kept)
                warn (note);
        }

        if (finishOutput ("the batch's table", 0) != 0)
            return 1;

        if (failed > 0)
            return fail (juce::String (failed) + " of " + juce::String (results.size()) + " files failed", 1);

        return interrupted != 0 ? 1 : 0;
    }
}

int main (int argc, char* argv[])
{
    // VST3 hosting needs a message manager; no display is needed without an editor.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;

    // As the system gave them: a name need not be UTF-8, and must reach the file it names.
    for (int i = 1; i < argc; ++i)
        args.add (SystemPath::fromBytes (argv[i]));

    const auto parsed = parseRenderOptions (args, defaultPluginBundle());

    if (! parsed.ok())
        return fail (parsed.error + (parsed.exitCode == 2 ? " (see --help)" : ""), parsed.exitCode);

    if (parsed.options.help)
    {
        std::cout << renderUsage();
        return finishOutput ("the help", 0);
    }

    if (parsed.options.version)
    {
        std::cout << renderVersion();
        return finishOutput ("the version", 0);
    }

    if (parsed.options.listPresets)
    {
        std::cout << presetList();
        return finishOutput ("the presets", 0);
    }

    if (parsed.options.batchParent != 0 && ! followParent (parsed.options.batchParent))
        return fail ("the batch that started this render has stopped", 1);

    stopOn (SIGINT);
    stopOn (SIGTERM);
   #ifdef SIGHUP
    stopOn (SIGHUP);
   #endif

    if (parsed.options.isBatch())
        return runBatch (parsed.options);

    Renderer renderer (parsed.options);
    ProgressBar bar;
    RenderSummary summary;
    const auto error = renderer.run (summary,
                                     [&bar] (double fraction) { return bar.update (fraction); },
                                     [&bar] (const juce::String& message)
                                     {
                                         bar.clear();
                                         warn (message);
                                     });
    bar.clear();

    if (error.isNotEmpty())
    {
        // As a batch records a failed file: the report says what failed and why.
        if (parsed.options.report != juce::File() && ! renderer.startedWritingFiles())
            if (const auto why = writeReportAfterFailure (parsed.options, { RenderReport::failedEntry (parsed.options.input, parsed.options.output, error) });
                why.startsWith ("note: "))
                warn (why);

        return fail (error, 1);
    }

    printSummary (summary);
    // The files are in place by now; the message says so.
    return finishOutput ("the summary", 0, "; the rendered files are in place");
}
