#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
 #define TAVIK_ISATTY _isatty
 #define TAVIK_STDERR_FILENO 2
#else
 #include <unistd.h>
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

    juce::File defaultPluginBundle()
    {
        const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                   .getChildFile (".vst3/Ostrawerk Tavik.vst3");
       #ifdef TAVIK_RENDER_BUILT_PLUGIN
        // The module inside the build tree's bundle: Contents/<arch>/<name>.so.
        const auto built = juce::File (TAVIK_RENDER_BUILT_PLUGIN).getParentDirectory().getParentDirectory().getParentDirectory();

        if (! installed.exists() && built.exists())
            return built;
       #endif
        return installed;
    }

    int fail (const juce::String& message, int exitCode)
    {
        // One line, whatever the message contains.
        std::cerr << "tavik-render: error: " << message.replaceCharacters ("\r\n", "  ").toStdString()
                  << std::endl;
        return exitCode;
    }

    void warn (const juce::String& message)
    {
        std::cerr << "tavik-render: warning: " << message.replaceCharacters ("\r\n", "  ").toStdString() << std::endl;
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

    void printSummary (const RenderSummary& s)
    {
        const auto channels = s.numChannels == 1 ? "mono" : "stereo";
        const auto format = juce::String (s.outputBits == 32 ? "32-bit float" : "24-bit")
                          + (s.output.getFileExtension().equalsIgnoreCase (".flac") ? " FLAC" : " WAV");

        const auto hasFile = s.input != juce::File();
        const auto source = ! s.demo ? s.input.getFullPathName()
                          : hasFile  ? "the demo clip, written to " + s.input.getFullPathName()
                                     : juce::String ("the demo clip (not kept)");

        std::cout << "rendered  " << s.output.getFullPathName() << "\n"
                  << "  from      " << source << "\n"
                  << "  plug-in   " << s.pluginDescription << "\n"
                  << "  format    " << juce::String (s.sampleRate, 0) << " Hz, " << channels << ", " << format << "\n";

        if (! s.settings.isEmpty())
            std::cout << "  settings  " << wrapList (s.settings, "            ") << "\n";

        std::cout << "  length    " << juce::String (s.lengthSeconds(), 2) << " s\n";

        if (s.promisedSamples > s.lengthInSamples)
            std::cout << "  warning   the input is cut short: its header promises "
                      << juce::String ((double) s.promisedSamples / s.sampleRate, 2) << " s; what it holds was rendered\n";

        if (s.nonFiniteInputSamples > 0 || s.nonFiniteOutputSamples > 0)
            std::cout << "  warning   " << s.nonFiniteInputSamples << " input and " << s.nonFiniteOutputSamples
                      << " output samples were not finite (NaN or infinite); levels count the finite ones\n";

        std::cout
                  << "  input     peak " << decibels (s.inputPeakDb) << ", RMS " << decibels (s.inputRmsDb) << "\n"
                  << "  output    peak " << decibels (s.outputPeakDb) << ", RMS " << decibels (s.outputRmsDb)
                  << (s.outputBits != 32 && s.outputPeakDb > 0.0 ? " (clipped in the file: use --float)" : "") << "\n"
                  << "  largest gain reduction (measured) " << juce::String (s.largestReductionDb, 1) << " dB\n"
                  << "  realtime factor " << juce::roundToInt (s.realtimeFactor()) << "x\n";
    }
}

int main (int argc, char* argv[])
{
    // VST3 hosting needs a message manager; no display is needed without an editor.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderOptions (args, defaultPluginBundle());

    if (! parsed.ok())
        return fail (parsed.error + " (see --help)", 2);

    if (parsed.options.help)
    {
        std::cout << renderUsage();
        return 0;
    }

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
   #ifdef SIGHUP
    std::signal (SIGHUP, onInterrupt);
   #endif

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
        return fail (error, 1);

    printSummary (summary);
    return 0;
}
