/*
 * Turns the command line into RenderOptions, or into an error message with an exit code, and
 * builds the help, preset and version texts. parseRenderOptions walks the arguments once, storing
 * and checking each on its own, and only then runs the checks that need several options or the
 * file names together. Those checks return an empty string when all is well, otherwise the message
 * to show. The order matters: names become full paths before they are compared, and batch output
 * names depend on options that may come late on the line.
 */
#include "RenderOptions.h"

#include "processor/PluginIdentity.h"

#include "RenderPlot.h"
#include "RenderPresets.h"
#include "SystemPath.h"
#include "TargetFiles.h"

#include <cmath>
#include <limits>

namespace
{
    // An absolute path comes back as it is, a relative one is taken from the working folder. An
    // empty path would give the working folder itself, which is why callers check for that first.
    juce::File fileFromArgument (const juce::String& path)
    {
        return SystemPath::workingFolder().getChildFile (path);
    }

    /** Why a command-line path cannot name a file: empty (an unset variable) or ending in a slash. */
    juce::String checkFileArgument (const juce::String& path, const juce::String& what)
    {
        if (path.isEmpty())
            return what + " is an empty name (an unset variable?): give a file";

        if (path.endsWithChar ('/'))
            return what + ": '" + path + "' ends in /, so it names a folder: give a file name";

        return {};
    }

    // Gives nothing for text that is not a plain whole number or lies outside lowest to highest;
    // it never clamps, so the caller can tell the user what was expected.
    std::optional<int> parseWholeNumber (const juce::String& text, int lowest, int highest)
    {
        const auto trimmed = text.trim();

        // Digits only, so "-5", "+5" and "2.5" are refused. The limit of nine digits keeps
        // getIntValue from overflowing: 999999999 fits an int, while ten digits might not. It also
        // holds when highest is larger than that.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
            return std::nullopt;

        const auto value = trimmed.getIntValue();

        if (value < lowest || value > highest)
            return std::nullopt;

        return value;
    }

    /** Checks that the names of the files the render writes say what they will hold. */
    juce::String checkOutputNames (RenderOptions& options)
    {
        // In a batch the output is an empty File, so its extension is empty and neither branch
        // below applies; batchOutputFor picks those names instead.
        const auto extension = options.output.getFileExtension().toLowerCase();

        if (extension == ".flac")
        {
            if (options.floatOutput)
                return "FLAC holds no 32-bit float samples: drop --float or write a .wav file";

            // This is why the options come in by non-const reference: the name alone decides the
            // format, and for other names the field keeps the value it had.
            options.outputFormat = OutputFormat::flac;
        }
        else if (options.output != juce::File()
                 && (extension != ".wav" || options.output.getFileName().length() == extension.length()))
        {
            // A WAV under any other name would be a file that lies about what it holds.
            return (extension.isEmpty() || extension == ".wav" ? juce::String() : "cannot write " + extension + " files: ")
                 + "OUTPUT must end in .wav or .flac (" + options.output.getFullPathName() + ")";
        }

        // A state under an audio, picture or report name would lie about what it holds; a
        // device or pipe under such a name is refused for what it is when the render starts.
        if (options.saveState != juce::File() && ! isSpecialFile (options.saveState)
            && juce::StringArray { ".wav", ".flac", ".aif", ".aiff", ".aifc", ".ogg", ".png", ".json" }
                   .contains (options.saveState.getFileExtension().toLowerCase()))
            return "--save-state writes the plug-in's state, not " + options.saveState.getFileExtension().substring (1).toLowerCase()
                 + ": give it a name of its own, such as NAME.tavik (" + options.saveState.getFullPathName() + ")";

        if (options.plot != juce::File() && options.plot.getFileExtension().toLowerCase() != ".png")
            return "--plot writes a PNG image: name it .png (" + options.plot.getFullPathName() + ")";

        if (options.report != juce::File() && options.report.getFileExtension().toLowerCase() != ".json")
            return "--report writes JSON: name it .json (" + options.report.getFullPathName() + ")";

        // In a demo the input is a file to be written, so its name is held to the same rule as an
        // output. Without INPUT_TO_WRITE there is nothing to check.
        if (options.demo && options.input != juce::File())
        {
            const auto clipExtension = options.input.getFileExtension().toLowerCase();

            // The length test refuses a file called just ".wav", which is all extension and no
            // name.
            if (clipExtension != ".wav" || options.input.getFileName().length() == clipExtension.length())
                return "the demo clip is written as WAV: name it .wav (" + options.input.getFullPathName() + ")";
        }

        return {};
    }

    /** Refuses any two of the files the render reads and writes being one. */
    juce::String checkDistinctFiles (const RenderOptions& options)
    {
        // An option that was not used leaves an empty File. Testing for that first keeps two
        // unused options from counting as the same file.
        const auto given = [] (const juce::File& file) { return file != juce::File(); };

        if (given (options.input) && refersToSameFile (options.input, options.output))
            return "the output would overwrite the input: " + options.output.getFullPathName();

        if (given (options.loadState) && refersToSameFile (options.loadState, options.output))
            return "the output would overwrite the state file it loads: " + options.output.getFullPathName();

        // A key that is not there is reported as not found when the render opens it.
        if (given (options.key) && SystemPath::exists (options.key) && refersToSameFile (options.key, options.output))
            return "the output would overwrite the key: " + options.output.getFullPathName();

        // The key may be the input itself, but the demo clip is written where INPUT_TO_WRITE points.
        if (options.demo && given (options.input) && given (options.key) && refersToSameFile (options.input, options.key))
            return "the demo clip would overwrite the key: " + options.input.getFullPathName();

        // The saved state is compared with every other file a single render can name, except the
        // plot and the report: the loop further down tests those against it.
        if (given (options.saveState))
        {
            const auto path = options.saveState.getFullPathName();

            if (given (options.input) && refersToSameFile (options.saveState, options.input))
                return "the saved state would overwrite the input: " + path;

            if (refersToSameFile (options.saveState, options.output))
                return "the saved state would overwrite the output: " + path;

            if (given (options.loadState) && refersToSameFile (options.saveState, options.loadState))
                return "the saved state would overwrite the state file it loads: " + path;

            if (given (options.key) && refersToSameFile (options.saveState, options.key))
                return "the saved state would overwrite the key: " + path;
        }

        // The picture and the report must not land on anything else the render touches.
        const std::pair<const char*, juce::File> others[] { { "the input", options.input },
                                                            { "the output", options.output },
                                                            { "the state file it loads", options.loadState },
                                                            { "the saved state", options.saveState },
                                                            { "the key", options.key } };

        // Each of the two is compared with the five files above and then with the batch's files.
        // They are not in that list themselves, so the pair is compared after the loop.
        for (const auto& [what, written] : { std::pair { "the plot", options.plot }, std::pair { "the report", options.report } })
        {
            if (! given (written))
                continue;

            for (const auto& [name, other] : others)
                if (given (other) && refersToSameFile (written, other))
                    return juce::String (what) + " would overwrite " + name + ": " + written.getFullPathName();

            // Outside a batch inputs is empty and this loop does nothing. In a batch it is the
            // report that counts, as checkBatch has already refused a plot.
            for (const auto& input : options.inputs)
                if (refersToSameFile (written, input) || refersToSameFile (written, batchOutputFor (input, options)))
                    return juce::String (what) + " would overwrite an input or output: " + written.getFullPathName();
        }

        if (given (options.plot) && given (options.report) && refersToSameFile (options.plot, options.report))
            return "the plot and the report would be one file: " + options.plot.getFullPathName();

        return {};
    }

    /** A batch writes each input's render under its own name: refuses two
        renders landing on one file and a render landing on any input. What
        the files themselves stop (missing, in the way) sets exitCode to 1, as
        the same cause does in a single render. */
    juce::String checkBatch (const RenderOptions& options, int& exitCode)
    {
        // These first refusals concern options that do not go together and leave exitCode as the
        // caller passed it in.
        if (options.demo)
            return "--demo renders one clip: not with --out-dir";

        if (options.saveState != juce::File())
            return "--save-state saves one render's state: not with --out-dir";

        if (options.plot != juce::File())
            return "--plot draws one render: not with --out-dir";

        if (options.inputs.isEmpty())
            return "--out-dir needs at least one INPUT";

        // exitCode is set ahead of each group of checks, and a refusal returns with whatever was
        // set last. Moving a check across one of these assignments changes what the tool exits
        // with.
        exitCode = 1;

        if (SystemPath::exists (options.outDir) && ! SystemPath::isFolder (options.outDir))
            return "--out-dir is not a folder: " + options.outDir.getFullPathName();

        if (! SystemPath::isFolder (options.outDir))
            return "output folder does not exist: " + options.outDir.getFullPathName();

        // One key for every file: a key that cannot be read would fail them all.
        if (options.key != juce::File())
            if (auto error = checkReadableFile (options.key, "key"); error.isNotEmpty())
                return error;

        // The report is written when the batch ends: a target that cannot be
        // written must stop it before it starts.
        if (options.report != juce::File())
        {
            // Links are followed first, so the folder, type and read-only tests apply to the file
            // that would really be written. Most messages still show the name the user gave.
            const auto report = resolveLinks (options.report);

            if (! SystemPath::isFolder (report.getParentDirectory()))
                return "the report's output folder does not exist: " + report.getParentDirectory().getFullPathName();

            if (SystemPath::isFolder (report) || isSpecialFile (report))
                return "the report must be a regular file: " + options.report.getFullPathName();

            if (SystemPath::existsAsFile (report) && ! options.overwrite)
                return "the report exists: give --overwrite to replace it (" + options.report.getFullPathName() + ")";

            // Without --overwrite an existing report was already refused above, so this only
            // concerns one that may be replaced but is write-protected.
            if (options.overwrite && ! options.replaceReadOnly && isReadOnlyFile (report))
                return "the report is read-only: give --force with --overwrite to replace it (" + options.report.getFullPathName() + ")";
        }

        // From here the names on the command line clash with each other, whatever the files hold,
        // so the code goes back to 2.
        exitCode = 2;

        // Every output is compared with every input, its own included: rendering DIR/a.wav into
        // DIR would replace its own source.
        for (int i = 0; i < options.inputs.size(); ++i)
        {
            const auto& input = options.inputs.getReference (i);
            const auto output = batchOutputFor (input, options);

            for (int j = 0; j < options.inputs.size(); ++j)
            {
                if (refersToSameFile (output, options.inputs.getReference (j)))
                    return "the output would overwrite an input: " + output.getFullPathName();

                // Only earlier inputs are looked at, so a pair is tested once. Both x/a.wav and
                // y/a.wav become DIR/a.wav, and so do a.aiff and a.wav, since the extension is
                // replaced.
                if (j < i && refersToSameFile (output, batchOutputFor (options.inputs.getReference (j), options)))
                    return "two inputs would be written to one output, " + output.getFullPathName() + ": "
                         + options.inputs.getReference (j).getFullPathName() + " and " + input.getFullPathName();
            }

            if (options.loadState != juce::File() && refersToSameFile (output, options.loadState))
                return "the output would overwrite the state file it loads: " + output.getFullPathName();

            if (options.key != juce::File() && refersToSameFile (output, options.key))
                return "the output would overwrite the key: " + output.getFullPathName();
        }

        exitCode = 1;

        // All refused before the first render, so a batch never stops half-way on them.
        juce::StringArray inTheWay, readOnly;

        // Names are collected over the whole batch instead of stopping at the first, so the user
        // sees in one message everything that is in the way.
        for (const auto& input : options.inputs)
        {
            const auto output = batchOutputFor (input, options);

            // The separate link test counts a symbolic link as in the way even if its target does
            // not exist.
            if (! options.overwrite && (SystemPath::exists (output) || SystemPath::isSymbolicLink (output)))
                inTheWay.add (output.getFileName());
            else if (options.overwrite && ! options.replaceReadOnly && isReadOnlyFile (output))
                readOnly.add (output.getFileName());
        }

        // Builds messages such as "2 files in DIR would be replaced (...): a.wav, b.wav". The
        // `what` text carries its own leading space and closing colon.
        const auto listed = [&options] (const juce::StringArray& names, const char* what)
        {
            return juce::String (names.size()) + (names.size() == 1 ? " file" : " files") + " in "
                 + options.outDir.getFullPathName() + what + names.joinIntoString (", ");
        };

        // At most one of the two lists has entries: the first fills only without --overwrite, the
        // second only with it.
        if (! inTheWay.isEmpty())
            return listed (inTheWay, " would be replaced (give --overwrite to replace them): ");

        if (! readOnly.isEmpty())
            return listed (readOnly, " are read-only (give --force with --overwrite to replace them): ");

        // The caller goes on with further checks after this one, and their errors must not inherit
        // the 1 set for files on disk.
        exitCode = 2;
        return {};
    }

    juce::String describeRange (const ParameterEntry& entry)
    {
        if (entry.isSwitch)
            return "on/off";

        return entry.withUnits (entry.range.start) + " to " + entry.withUnits (entry.range.end);
    }
}

//==============================================================================
juce::File batchOutputFor (const juce::File& input, const RenderOptions& options)
{
    // song.flac stays DIR/song.flac and song.aiff becomes DIR/song.wav. With --float song.flac
    // becomes DIR/song.wav too, because FLAC holds no float samples. The answer depends on outDir
    // and floatOutput, so ask only when all arguments have been read.
    const auto isFlac = input.getFileExtension().equalsIgnoreCase (".flac") && ! options.floatOutput;
    return options.outDir.getChildFile (input.getFileNameWithoutExtension() + (isFlac ? ".flac" : ".wav"));
}

std::optional<ParameterChange> parseParameterChange (const juce::String& text, const ParameterTable& table,
                                                     juce::String& error)
{
    // The first '=' splits the text. Spaces around either half are trimmed, so "mix = 50" reads
    // like "mix=50".
    const auto equals = text.indexOfChar ('=');

    if (equals < 0)
    {
        error = "--set " + text + ": expected ID=VALUE";
        return std::nullopt;
    }

    const auto id = text.substring (0, equals).trim();
    // The README prints negative values with a real minus sign.
    const auto valueText = text.substring (equals + 1).trim().replace (juce::String::charToString (0x2212), "-");
    const auto* entry = table.find (id);

    if (entry == nullptr)
    {
        error = "--set " + text + ": unknown parameter '" + id + "' (known: " + table.listIds() + ")";
        return std::nullopt;
    }

    if (valueText.isEmpty())
    {
        error = "--set " + text + ": missing value";
        return std::nullopt;
    }

    // parseValue fills this with the end of a sentence, which is joined below to the option and
    // the value as typed.
    juce::String why;
    const auto value = entry->parseValue (valueText, why);

    if (! value)
    {
        error = "--set " + text + ": '" + valueText + "' " + why;
        return std::nullopt;
    }

    // Takes the ID in the table's spelling, not the user's. The value in units is kept as typed
    // while the normalised one is already snapped, so the two can differ by part of a step.
    ParameterChange change { entry->id, *value, entry->toNormalised (*value), {} };
    // For an interval of 1, 33.3 snaps to 33: the difference of 0.3 is over the tolerance of 0.001
    // steps and gives a note. The tolerance keeps float rounding of a value that is on a step from
    // giving one.
    const auto used = entry->range.snapToLegalValue (*value);

    // Parsed again to tell numbers from words: a switch set to 0.7 gets a note that this means on,
    // while "on", 0 and 1 are clear enough without one.
    const auto number = parseFiniteNumber (valueText);

    // The plug-in takes only its steps (Mix in whole percent): 33.3 renders as 33.
    if (entry->isSwitch && number && *number != 0.0 && *number != 1.0)
        change.note = "--set " + text + ": " + entry->name + " is a switch, and " + valueText + " is "
                    + (*value >= 0.5f ? "on" : "off") + " (0.5 and above is on)";
    else if (entry->range.interval > 0.0f && std::abs (used - *value) > entry->range.interval * 1.0e-3f)
        change.note = "--set " + text + ": " + entry->name + " moves in steps of " + entry->withUnits (entry->range.interval)
                    + ", so " + entry->withUnits (used) + " is used";

    return change;
}

// Errors stop the parse at once, so the first mistake in the arguments is the one reported.
// Everything that needs the full set of options waits until the loop has ended.
ParsedOptions parseRenderOptions (const juce::StringArray& args, const juce::File& defaultPlugin)
{
    ParsedOptions result;
    auto& options = result.options;
    options.plugin = defaultPlugin;

    const ParameterTable table;
    juce::StringArray positional;
    // The processor count is only a default, held within the same limits as --jobs. As it fills
    // jobs in any case, a separate flag must record whether the user gave the option.
    options.jobs = juce::jlimit (1, RenderOptions::maxJobs, juce::SystemStats::getNumCpus());
    auto jobsGiven = false;

    // Returns a copy of result, so an exit code must be set before this is called, not after.
    auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    // Set by "--", after which even "-x.wav" or "--help" is taken as a file name.
    auto optionsEnded = false;
    // Options that take one value: given twice, one of them would go unused.
    juce::StringArray given;

    // The index also moves inside the body, when an option takes the next argument as its value.
    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Both "--block 256" and "--block=256".
        std::optional<juce::String> inlineValue;

        // Only the first '=' splits, so "--set=mix=50" gives the option --set and the value
        // "mix=50". File names that contain '=' never get here, as they were taken as positional
        // above.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        // An option that reads `value` below must be in this list; otherwise its value stays empty
        // and the argument after it is taken as a file name.
        const auto takesValue = arg == "--plugin" || arg == "--set" || arg == "--block"
                             || arg == "--save-state" || arg == "--load-state" || arg == "--plot"
                             || arg == "--plot-width" || arg == "--plot-height" || arg == "--report"
                             || arg == "--out-dir" || arg == "--jobs" || arg == "--plot-language"
                             || arg == "--batch-parent" || arg == "--key" || arg == "--preset";

        if (! takesValue && inlineValue)
            return fail (arg + " takes no value");

        juce::String value;

        // The next argument is taken whatever it looks like: in "--block --float" the value of
        // --block is "--float", which is then refused as not a number.
        if (takesValue)
        {
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return fail (arg + " needs a value");

            // Catches both "--plot=" and an empty argument, such as a quoted shell variable that
            // was never set.
            if (value.isEmpty())
                return fail (arg + " needs a value");

            // --set may repeat, and --preset has its own message further down that names the
            // preset already chosen.
            if (arg != "--set" && arg != "--preset" && given.contains (arg))
                return fail (arg + " " + value + ": " + arg + " is given once only");

            // Also read after the loop, where the plot settings are refused if no plot was asked
            // for.
            given.add (arg);
        }

        // Returns before the final checks, so help needs no files and no plug-in. Arguments after
        // it are not looked at, but an error before it is still reported.
        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
            return result;
        }

        if (arg == "--version")
        {
            options.version = true;
            return result;
        }

        // Checked at the end: it takes nothing else, and says so.
        if (arg == "--list-presets")
        {
            options.listPresets = true;
            continue;
        }

        // Collects what each file's own process in a batch needs and leaves out the options that
        // concern the batch as a whole. Values are joined with '=', so one that starts with a dash
        // stays tied to its option. They are passed as typed, so relative paths need the same
        // working folder there.
        if (arg != "--out-dir" && arg != "--jobs" && arg != "--report" && arg != "--batch-parent")
            options.perFileArguments.add (takesValue ? arg + "=" + value : arg);

        // A path that ends in "/" names a folder: the file would be written under the name before it.
        if (arg == "--key" || arg == "--save-state" || arg == "--load-state" || arg == "--plot" || arg == "--report")
            if (auto error = checkFileArgument (value, arg + " " + value); error.isNotEmpty())
                return fail (error);

        // --plugin and --out-dir were left out of the test above because they name folders (a
        // .vst3 bundle is one), where a closing slash is fine.
        if (arg == "--plugin")
            options.plugin = fileFromArgument (value);
        else if (arg == "--save-state")
            options.saveState = fileFromArgument (value);
        else if (arg == "--load-state")
        {
            options.loadState = fileFromArgument (value);
            // Remembers how many changes came before the state. "--set a=1 --load-state FILE --set
            // b=2" gives 1: the first change comes before the state, the second after it.
            options.setsBeforeState = options.changes.size();
        }
        else if (arg == "--key")
            options.key = fileFromArgument (value);
        else if (arg == "--preset")
        {
            const auto* preset = RenderPresets::find (value);

            if (preset == nullptr)
                return fail ("--preset " + value + ": unknown preset (known: " + RenderPresets::listNames() + ")");

            // A preset is where the render starts: two would leave one of them unused.
            if (options.preset.isNotEmpty())
                return fail ("--preset " + value + ": one preset only (already " + options.preset + ")");

            // Keeps the preset's own spelling, not the one typed, so later messages show the
            // listed name.
            options.preset = preset->name;
        }
        else if (arg == "--plot")
            options.plot = fileFromArgument (value);
        else if (arg == "--report")
            options.report = fileFromArgument (value);
        else if (arg == "--out-dir")
            options.outDir = fileFromArgument (value);
        else if (arg == "--no-loudness")
            options.loudness = false;
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--force")
            options.replaceReadOnly = true;
        else if (arg == "--allow-damaged")
            options.allowDamaged = true;
        else if (arg == "--plot-language")
        {
            // Any case, as --preset takes its names.
            const auto language = value.toLowerCase();

            if (language != "en" && language != "es")
                return fail ("--plot-language " + value + ": expected en or es");

            options.plotLanguage = language == "es" ? RenderPlot::Language::spanish : RenderPlot::Language::english;
        }
        else if (arg == "--batch-parent")
        {
            const auto pid = parseWholeNumber (value, 1, std::numeric_limits<int>::max());

            if (! pid)
                return fail ("--batch-parent " + value + ": expected a process ID");

            options.batchParent = *pid;
        }
        else if (arg == "--plot-width" || arg == "--plot-height")
        {
            // Width and height have different minimums but share one maximum; the message below
            // must use the same limits as this call.
            const auto size = parseWholeNumber (value, arg == "--plot-width" ? RenderPlot::minWidth : RenderPlot::minHeight,
                                                RenderPlot::maxSide);

            if (! size)
                return fail (arg + " " + value + ": expected a whole number of pixels from "
                             + juce::String (arg == "--plot-width" ? RenderPlot::minWidth : RenderPlot::minHeight)
                             + " to " + juce::String (RenderPlot::maxSide));

            (arg == "--plot-width" ? options.plotWidth : options.plotHeight) = *size;
        }
        else if (arg == "--jobs")
        {
            const auto jobs = parseWholeNumber (value, 1, RenderOptions::maxJobs);

            if (! jobs)
                return fail ("--jobs " + value + ": expected a whole number from 1 to " + juce::String (RenderOptions::maxJobs));

            options.jobs = *jobs;
            // Without this flag, --jobs on a single render could not be told from the default and
            // would be ignored without a word.
            jobsGiven = true;
        }
        else if (arg == "--float")
            options.floatOutput = true;
        else if (arg == "--demo")
            options.demo = true;
        else if (arg == "--block")
        {
            const auto block = parseWholeNumber (value, 1, RenderOptions::maxBlockSize);

            if (! block)
                return fail ("--block " + value + ": expected a whole number from 1 to "
                             + juce::String (RenderOptions::maxBlockSize));

            options.blockSize = *block;
        }
        else if (arg == "--set")
        {
            // Names and ranges come from the built-in table, so a wrong --set is refused here
            // without loading the plug-in.
            juce::String error;
            const auto change = parseParameterChange (value, table, error);

            if (! change)
                return fail (error);

            // Repeats of one parameter are all kept, in order: the last one wins when they are
            // applied, and setsBeforeState counts on these positions.
            options.changes.push_back (*change);
        }
        else
        {
            return fail ("unknown option " + arg);
        }
    }

    // A single argument can only be --list-presets itself. This comes before the other checks
    // because the list needs neither files nor a plug-in.
    if (options.listPresets)
        return args.size() == 1 ? result : fail ("--list-presets takes no files or other options");

    // On its own --force would change nothing, so it is refused rather than ignored.
    if (options.replaceReadOnly && ! options.overwrite)
        return fail ("--force replaces read-only files that --overwrite would replace: give both");

    // A picture's settings without the picture would be silently unused.
    for (const auto* plotOption : { "--plot-language", "--plot-width", "--plot-height" })
        if (given.contains (plotOption) && options.plot == juce::File())
            return fail (juce::String (plotOption) + " sets up the picture of --plot: give --plot FILE.png too");

    // "" from an unset variable would otherwise name the current folder.
    for (int i = 0; i < positional.size(); ++i)
    {
        // Names the argument by its place: in a batch all are inputs, otherwise the last is the
        // output and what comes before it is the input, or in a demo the clip to write.
        const auto what = options.isBatch() ? juce::String ("INPUT")
                        : i + 1 == positional.size() ? juce::String ("OUTPUT")
                        : options.demo ? juce::String ("INPUT_TO_WRITE") : juce::String ("INPUT");

        if (auto error = checkFileArgument (positional[i], what); error.isNotEmpty())
            return fail (error);
    }

    if (options.isBatch())
    {
        for (const auto& path : positional)
            options.inputs.add (fileFromArgument (path));

        // The inputs must be filled in before this call, since it compares all of them. It writes
        // to result.exitCode directly, so fail returns the code that belongs to the refusal.
        if (auto error = checkBatch (options, result.exitCode); error.isNotEmpty())
            return fail (error);
    }
    else if (jobsGiven)
    {
        return fail ("--jobs runs a batch: give --out-dir DIR and the INPUT files");
    }
    else if (options.demo)
    {
        // With one name the input stays empty, and the checks below pass over it.
        if (positional.size() == 1)
        {
            options.output = fileFromArgument (positional[0]);
        }
        else if (positional.size() == 2)
        {
            options.input = fileFromArgument (positional[0]);
            options.output = fileFromArgument (positional[1]);
        }
        else
        {
            return fail ("--demo expects [INPUT_TO_WRITE] OUTPUT");
        }
    }
    else
    {
        if (positional.size() != 2)
            return fail ("expected INPUT and OUTPUT files");

        options.input = fileFromArgument (positional[0]);
        options.output = fileFromArgument (positional[1]);
    }

    // Runs before the check of the names, so giving one .aiff file as both input and output is
    // reported as overwriting it, not as a wrong extension.
    if (auto error = checkDistinctFiles (options); error.isNotEmpty())
        return fail (error);

    // Named for what it is, not for its missing extension; a file in the way stops the render (1).
    if (options.output != juce::File() && SystemPath::isFolder (resolveLinks (options.output)))
    {
        // A folder in the way is a matter of what is on disk, so it gets the same code as the disk
        // checks of a batch.
        result.exitCode = 1;
        return fail ("OUTPUT " + options.output.getFullPathName() + " is a folder: give a file name ending in .wav or .flac"
                     + " (or --out-dir DIR to render into a folder)");
    }

    // Besides checking, this sets the output format from the name, so a successful parse must not
    // skip it.
    if (auto error = checkOutputNames (options); error.isNotEmpty())
        return fail (error);

    // Comes last, so mistakes in the files are reported first. It applies only if the caller had
    // no default to offer and --plugin was not given.
    if (options.plugin == juce::File())
        return fail ("no plug-in given: use --plugin PATH");

    return result;
}

// The limits are put in from the constants the parser checks against, so they follow a change
// there. The defaults in the text (512, 1600, 600) are written out and must be changed by hand
// together with the real ones.
juce::String renderUsage()
{
    juce::String text;
    text << "Renders audio through the Ostrawerk Tavik VST3 plug-in.\n"
         << "\n"
         << "usage: tavik-render [options] [--] INPUT OUTPUT\n"
         << "       tavik-render [options] --demo [INPUT_TO_WRITE] OUTPUT\n"
         << "       tavik-render [options] --out-dir DIR [--jobs N] INPUT...\n"
         << "\n"
         << "INPUT is WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo (WAV and AIFF as\n"
         << "integers of 8 to 32 bits or as float). OUTPUT is a WAV file\n"
         << "(a FLAC file if its name ends in .flac) with the input's sample rate and\n"
         << "channels, written only when complete. No file that exists is replaced\n"
         << "without --overwrite; a damaged input is refused without --allow-damaged.\n"
         << "\n"
         << "options:\n"
         << "  --plugin PATH       the .vst3 bundle (default: the one installed beside this\n"
         << "                      tool, in ../lib/vst3, else the one in ~/.vst3)\n"
         << "  --preset NAME       start from a factory preset (any case; see presets below)\n"
         << "  --list-presets      the factory presets, each with what it is for\n"
         << "  --set ID=VALUE      set a parameter in its own units (-24, -24dB, 4:1, 10ms,\n"
         << "                      0.5s, 0.1kHz); repeatable, the last one wins (every other\n"
         << "                      option that takes a value is given once only)\n"
         << "  --key FILE          a key: FILE (mono or stereo, at the input's sample rate)\n"
         << "                      drives the detector instead of the input, and is silence\n"
         << "                      after its end; it switches keyInput on (--set keyInput=off\n"
         << "                      keeps it routed but unheard); a batch keys every file by it\n"
         << "  --load-state FILE   restore a state saved with --save-state; it and --set\n"
         << "                      apply after --preset, in the order given\n"
         << "  --save-state FILE   save the plug-in's state as used for this render\n"
         << "  --block N           host block size in samples, 1 to " << RenderOptions::maxBlockSize << " (default 512)\n"
         << "  --overwrite         replace output, plot, report and state files that exist,\n"
         << "                      keeping their permissions; read-only ones are refused\n"
         << "  --force             with --overwrite, replace read-only files too\n"
         << "  --allow-damaged     render what decodes of a damaged input, with a warning\n"
         << "  --float             32-bit float WAV output (default 24-bit, which clips\n"
         << "                      samples past full scale: they are counted and warned of)\n"
         << "  --demo              synthesise an 8 s drum-and-bass clip as the input\n"
         << "  --no-loudness       skip the loudness measurement (EBU R 128)\n"
         << "  --plot FILE.png     draw the whole render: gain reduction, input level,\n"
         << "                      threshold, settings and loudness\n"
         << "  --plot-width N      the picture's width in pixels, " << RenderPlot::minWidth << " to " << RenderPlot::maxSide << " (default 1600)\n"
         << "  --plot-height N     the picture's height in pixels, " << RenderPlot::minHeight << " to " << RenderPlot::maxSide << " (default 600)\n"
         << "  --plot-language en|es  the picture's scale labels in en (default) or es (the\n"
         << "                      caption under it, settings and figures, stays English)\n"
         << "  --report FILE.json  write every figure of the render or batch as JSON\n"
         << "  --out-dir DIR       render every INPUT into DIR under its own name (.flac\n"
         << "                      for FLAC inputs, .wav otherwise)\n"
         << "  --jobs N            files rendered at once in a batch, 1 to " << RenderOptions::maxJobs << " (default: one\n"
         << "                      per core)\n"
         << "  --help              this text\n"
         << "  --                  the end of the options (for a file named -x.wav)\n"
         << "  --version           the version, what it was built with, and its licence\n"
         << "\n"
         << "parameters (switches: on/off, true/false, or 0 to 1 with 0.5 and above on):\n";

    const ParameterTable table;

    // paddedRight fills up but never cuts: an ID of 12 characters or more, or a name of 15 or
    // more, would touch the next column.
    for (const auto& entry : table.all())
        text << "  " << entry.id.paddedRight (' ', 12) << entry.name.paddedRight (' ', 15) << describeRange (entry) << "\n";

    // Built from the presets themselves, so the help follows when the parameters they leave alone
    // change.
    text << "\n"
         << "presets (--preset NAME sets every parameter but " << RenderPresets::listUnset() << "):\n";

    for (const auto& line : RenderPresets::describe (78))
        text << "  " << line << "\n";

    // Describes what ReductionMeter does: its chunk length and the compensation it adds. The 128
    // is plain text and has to follow engineChunkSize.
    text << "\n"
         << "The summary's gain reduction is measured: per 128 samples, input peak minus\n"
         << "output peak, with the plug-in's make-up (as the dry/wet mix carries it) and\n"
         << "output trim taken back out.\n"
         << "A batch renders each file in its own process and exits with 1 if any failed.\n";
    return text;
}

juce::String presetList()
{
    // joinIntoString puts nothing after the last line, so the closing line break is added here.
    return RenderPresets::describe().joinIntoString ("\n") + "\n";
}

juce::String renderVersion()
{
    juce::String text;
    // TAVIK_BUILT_WITH is a macro this file does not define; it must expand to text that can be
    // appended to a juce::String.
    text << "tavik-render (Ostrawerk Tavik) " << PluginIdentity::version << "\n"
         << "Built with " << TAVIK_BUILT_WITH << ".\n"
         << "\n"
         << "Copyright (C) 2026 Ostrawerk. Free software under the GNU Affero General Public\n"
         << "License, version 3 (AGPLv3), with no warranty. The source this was built from\n"
         << "is in the checkout it was built in; see its README.\n";
    return text;
}
