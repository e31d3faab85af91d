#include "Renderer.h"

#include "AudioEncoding.h"
#include "DemoClip.h"
#include "InputDecoding.h"
#include "PluginLoading.h"
#include "ParameterTable.h"
#include "RenderMeters.h"
#include "RenderPlot.h"
#include "RenderPresets.h"
#include "RenderReport.h"
#include "SystemPath.h"
#include "TargetFiles.h"
#include "WavOutput.h"

#include "dsp/CompressorSettings.h"
#include "processor/ParameterIds.h"
#include "processor/PluginIdentity.h"
#include "processor/StateBlockCheck.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>


namespace
{
    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    juce::String withUnit (double value, const char* unit)
    {
        return std::isfinite (value) ? juce::String (value, 1) + " " + unit : juce::String ("-inf ") + unit;
    }

    juce::String describeLoudness (const LoudnessFigures& f)
    {
        // A range exists only between loudness figures: none for silence, never "-inf LU".
        return withUnit (f.integratedLufs, "LUFS") + ", range " + (std::isfinite (f.rangeLu) ? withUnit (f.rangeLu, "LU") : "-")
             + ", max short-term " + withUnit (f.maxShortTermLufs, "LUFS") + ", true peak " + withUnit (f.truePeakDb, "dBTP");
    }

    juce::HostedAudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const ParameterEntry& entry)
    {
        // The VST3 wrapper publishes each parameter under a hash of its ID; the
        // name is the fallback, used only when it is unambiguous (the wrapper
        // adds a second "Bypass" of its own).
        // The hash is the ID's String::hashCode, also masked to 31 bits where
        // the wrapper keeps IDs positive for some hosts.
        const auto hash = static_cast<juce::uint32> (entry.id.hashCode());
        const juce::StringArray ids { entry.id, juce::String (hash & 0x7fffffffu), juce::String (hash) };
        juce::Array<juce::HostedAudioProcessorParameter*> byName;

        for (auto* parameter : plugin.getParameters())
        {
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);

            if (hosted == nullptr)
                continue;

            if (ids.contains (hosted->getParameterID()))
                return hosted;

            if (hosted->getName (100) == entry.name)
                byName.add (hosted);
        }

        return byName.size() == 1 ? byName.getFirst() : nullptr;
    }

}

//==============================================================================
juce::String Renderer::clockTime (double seconds)
{
    const auto whole = static_cast<juce::int64> (std::llround (std::max (0.0, seconds)));
    const auto h = whole / 3600, m = (whole / 60) % 60, sec = whole % 60;
    const auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return h > 0 ? juce::String (h) + ":" + two (m) + ":" + two (sec) : juce::String (m) + ":" + two (sec);
}

juce::String Renderer::describePreset (const RenderSummary& s)
{
    if (s.preset.isEmpty())
        return {};

    // A state sets every parameter: after it, the preset is only where the render started.
    return s.loadedState == juce::File() ? s.preset
                                         : s.preset + ", then every setting from the state " + s.loadedState.getFileName();
}

juce::StringArray Renderer::plotCaption (const RenderSummary& s)
{
    juce::StringArray lines;
    const auto seconds = s.lengthSeconds();
    const auto whole = static_cast<int> (std::lround (seconds));
    const auto key = ! s.hasKey() ? juce::String() : "  (key " + s.key.getFileName() + (s.keyDrives ? ")" : ", keyInput off)");
    lines.add (SystemPath::shown ((s.demo ? juce::String ("demo clip") : s.input.getFileName()) + key + "  ->  " + s.output.getFileName())
               + juce::String::formatted ("   %d:%02d:%02d", whole / 3600, (whole / 60) % 60, whole % 60)
               + (s.preset.isNotEmpty() ? "   preset " + describePreset (s)
                  : s.loadedState != juce::File() ? "   state " + SystemPath::shown (s.loadedState.getFileName()) : juce::String()));
    lines.add (s.settings.joinIntoString (", "));

    if (s.loudnessMeasured && s.lengthInSamples > 0)
    {
        lines.add ("in   " + describeLoudness (s.inputLoudness));
        lines.add ("out  " + describeLoudness (s.outputLoudness));
    }

    const auto share = [&s] (double part)
    {
        return clockTime (part) + " (" + juce::String (juce::roundToInt (s.lengthSeconds() > 0.0 ? 100.0 * part / s.lengthSeconds() : 0.0)) + "%)";
    };
    lines.add ("gain reduction (measured) max " + juce::String (s.largestReductionDb, 1) + " dB; more than 1 dB for "
               + share (s.secondsOver1Db) + ", 3 dB for " + share (s.secondsOver3Db) + ", 6 dB for " + share (s.secondsOver6Db));
    return lines;
}

Renderer::Renderer (RenderOptions optionsToUse) : options (std::move (optionsToUse))
{
    formats.registerBasicFormats();
}

std::unique_ptr<juce::AudioPluginInstance> Renderer::loadPlugin (const juce::File& bundle, double sampleRate,
                                                                 int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "plug-in not found: " + quoted (bundle) + " (use --plugin PATH)";
        return nullptr;
    }

    juce::VST3PluginFormat format;

    if (! format.fileMightContainThisPluginType (bundle.getFullPathName()))
    {
        error = "not a VST3 bundle: " + quoted (bundle);
        return nullptr;
    }

    const auto found = PluginLoading::find (format, bundle.getFullPathName(),
                                            [] (const juce::PluginDescription& type) { return type.name == PluginIdentity::name; });

    if (found.types.isEmpty())
    {
        error = "cannot load the plug-in in " + quoted (bundle);
        return nullptr;
    }

    if (found.chosen == nullptr)
    {
        error = quoted (bundle) + " holds '" + found.types.getFirst()->name + "', not " + PluginIdentity::name;
        return nullptr;
    }

    juce::String why;
    auto instance = PluginLoading::instantiate (format, *found.chosen, sampleRate, blockSize, why);

    if (instance == nullptr)
        error = "cannot load the plug-in in " + quoted (bundle) + (why.isEmpty() ? "" : ": " + why);

    return instance;
}

juce::String Renderer::run (RenderSummary& summary, const Progress& progress,
                            const std::function<void (const juce::String&)>& warn)
{
    summary = {};
    writingFiles = false;
    summary.input = options.input;
    summary.output = options.output;
    summary.demo = options.demo;
    summary.outputBits = options.floatOutput ? 32 : 24;

    const auto tell = [&warn] (const juce::String& message)
    {
        if (warn)
            warn (message);
    };

    // Written through any links, so a link to a file stays a link and the file
    // it names is what gets replaced.
    const auto targetFor = [] (const juce::File& file) { return file != juce::File() ? resolveLinks (file) : juce::File(); };
    const auto outputTarget = targetFor (options.output);
    const auto stateTarget = targetFor (options.saveState);
    const auto plotTarget = targetFor (options.plot);
    const auto reportTarget = targetFor (options.report);
    const auto clipTarget = options.demo ? targetFor (options.input) : juce::File();

    // What is read comes first: a missing input is what stops the render, not an output in the way.
    if (! options.demo)
        if (auto error = checkReadableFile (options.input, "input"); error.isNotEmpty())
            return error;

    if (options.key != juce::File())
        if (auto error = checkReadableFile (options.key, "key"); error.isNotEmpty())
            return error;

    if (options.loadState != juce::File())
    {
        if (! SystemPath::exists (options.loadState) && ! isLinkLoop (options.loadState))
            return "cannot read state file " + quoted (options.loadState) + ": it does not exist";

        if (auto error = checkReadableFile (options.loadState, "state file"); error.isNotEmpty())
            return error;
    }

    for (const auto& [target, what] : { std::pair { outputTarget, "output" }, std::pair { clipTarget, "demo clip" },
                                        std::pair { stateTarget, "saved state" }, std::pair { plotTarget, "plot" },
                                        std::pair { reportTarget, "report" } })
    {
        if (target == juce::File())
            continue;

        if (auto error = checkWritableTarget (target, options.overwrite, options.replaceReadOnly, what); error.isNotEmpty())
            return error;

        juce::Array<juce::File> putBack;

        for (const auto& removed : removeStaleTemporaries (target.getParentDirectory(), &putBack))
            tell ("note: removed " + quoted (removed) + ", left behind by a render that was killed");

        for (const auto& original : putBack)
            tell ("note: put " + quoted (original) + " back under its name: a render that was killed had set it aside");
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 presentSamples = 0;

    if (auto error = prepareInput (reader, presentSamples, tell); error.isNotEmpty())
        return error;

    summary.sampleRate = reader->sampleRate;
    summary.numChannels = static_cast<int> (reader->numChannels);
    summary.promisedSamples = reader->lengthInSamples;
    summary.lengthInSamples = presentSamples;

    if (presentSamples < reader->lengthInSamples)
        tell (quoted (options.input) + " is cut short: its header promises " + juce::String (reader->lengthInSamples)
              + " samples, the file holds " + juce::String (presentSamples) + "; rendering those");

    if (presentSamples == 0)
        tell (quoted (options.input) + " holds no samples: the output holds none either, and there is no loudness to measure");

    // 24-bit output keeps the top 24 of 32 integer bits; the rest is below any audible level but not nothing.
    if (! options.floatOutput && ! reader->usesFloatingPointData && reader->bitsPerSample > 24)
        tell ("note: " + quoted (options.input) + " holds " + juce::String (reader->bitsPerSample)
              + "-bit integer samples; the output keeps 24 bits of them (--float writes 32-bit float)");

    std::unique_ptr<juce::AudioFormatReader> keyReader;

    if (options.key != juce::File())
        if (auto error = prepareKey (*reader, keyReader, summary, tell); error.isNotEmpty())
            return error;

    juce::String error;
    auto plugin = loadPlugin (options.plugin, reader->sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return error;

    const auto description = plugin->getPluginDescription();
    summary.pluginDescription = description.name + " " + description.version + " (" + options.plugin.getFullPathName() + ")";

    float compensationDb = 0.0f;

    if (error = configure (*plugin, summary, compensationDb, tell); error.isNotEmpty())
        return error;

    // Every file is written beside its target under a temporary name, so the
    // final renames cannot cross file systems, and they are renamed into place
    // together once all of them are complete; until then each destructor
    // removes its file.
    std::vector<std::unique_ptr<PendingFile>> pending;
    const auto pendingFor = [&] (const juce::File& target) -> PendingFile&
    {
        return *pending.emplace_back (std::make_unique<PendingFile> (target, options.overwrite));
    };

    // From here on a failure leaves every target as it was, the report among them.
    writingFiles = true;
    auto& output = pendingFor (outputTarget);

    if (output.error().isNotEmpty())
        return output.error();

    // By the descriptor the file was created with: its name need not be UTF-8.
    auto stream = output.createOutputStream();

    if (! stream->openedOk())
        return "cannot write to folder " + quoted (outputTarget.getParentDirectory()) + ": " + stream->error();

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto isFlac = options.outputFormat == OutputFormat::flac;
    auto& format = isFlac ? static_cast<juce::AudioFormat&> (flac) : static_cast<juce::AudioFormat&> (wav);
    auto* outputStream = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    WavOutputWriter* wavWriter = nullptr;

    // A WAV input's chunks as they are, from the layout its samples are read
    // from: the framework's reader loses INFO tags after an odd-length one and
    // its writer adds chunks of its own. What does not come along is named.
    auto extras = options.demo ? WavExtras {} : readWavExtras (options.input);

    if (isFlac)
    {
        for (const auto& name : extras.carried)
            extras.dropped.push_back ({ name, "a FLAC output carries no chunks: write a .wav to keep them" });

        // FLAC's usual compression level; the framework's FLAC writer carries no tags.
        writer.reset (flac.createWriterFor (stream.get(), reader->sampleRate, reader->numChannels, summary.outputBits, {}, 5));
    }
    else
    {
        auto wavOutput = std::make_unique<WavOutputWriter> (stream.get(), reader->sampleRate, reader->numChannels,
                                                            summary.outputBits == 32, extras);
        wavWriter = wavOutput.get();
        writer = std::move (wavOutput);
    }

    if (writer == nullptr)
        return "cannot create a " + juce::String (summary.outputBits) + "-bit " + (isFlac ? "FLAC" : "WAV") + " file at "
             + juce::String (reader->sampleRate) + " Hz";

    for (const auto& note : notesOnDropped (extras, quoted (options.input)))
        tell (note);

    stream.release(); // the writer owns it now

    std::optional<RenderPlot> plot;

    if (options.plot != juce::File())
    {
        plot.emplace (options.plotWidth, options.plotHeight, summary.lengthInSamples, summary.sampleRate);
        plot->language = options.plotLanguage;
        plot->levelIsKey = summary.keyDrives;
    }

    error = process (*reader, keyReader.get(), *plugin, *writer, compensationDb, summary, progress, plot ? &*plot : nullptr);

    // A full disk may show only when the last buffer goes out.
    if (error.isEmpty())
    {
        outputStream->flush();

        if (outputStream->error().isNotEmpty())
            error = "cannot write " + quoted (options.output) + " (disk full?): " + outputStream->error();
    }

    // A kept bext's loudness record is the output's own, or unknown.
    if (wavWriter != nullptr)
        wavWriter->setBextLoudness (summary.loudnessMeasured ? &summary.outputLoudness : nullptr);

    writer.reset(); // completes the header and closes the file

    if (error.isNotEmpty())
        return error;

    if (error = output.finish(); error.isNotEmpty())
        return error;

    if (error = checkWrittenAudio (output.file(), format, summary); error.isNotEmpty())
        return error;

    const auto writeOther = [&] (const juce::File& target, const juce::MemoryBlock& data) -> juce::String
    {
        if (data.isEmpty())
            return "cannot encode " + quoted (target);

        return pendingFor (target).write (data);
    };

    if (plot)
        if (error = writeOther (plotTarget, RenderPlot::encodePng (plot->draw (plotCaption (summary), summary.thresholdDb))); error.isNotEmpty())
            return error;

    if (reportTarget != juce::File())
        if (error = writeOther (reportTarget, RenderReport::encode ({ RenderReport::entryFor (summary) })); error.isNotEmpty())
            return error;

    if (stateTarget != juce::File())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);

        if (error = writeOther (stateTarget, state); error.isNotEmpty())
            return error;
    }

    if (clipTarget != juce::File())
        if (error = writeOther (clipTarget, demoWav); error.isNotEmpty())
            return error;

    plugin->releaseResources();

    std::vector<PendingFile*> files;

    for (auto& file : pending)
        files.push_back (file.get());

    juce::StringArray kept;

    if (error = PendingFile::commitAll (files, &kept); error.isNotEmpty())
        return error;

    for (const auto& note : kept)
        tell (note);

    if (summary.nonFiniteInputSamples > 0)
        tell (quoted (options.input) + " holds " + juce::String (summary.nonFiniteInputSamples)
              + " samples that are not finite (NaN or infinite); the levels count the finite ones");

    if (summary.clippedInFile())
        tell (juce::String (summary.clippedOutputSamples) + " output samples are past full scale (peak "
              + juce::String (summary.outputPeakDb, 1) + " dBFS) and clipped in the "
              + juce::String (summary.outputBits) + "-bit file: "
              + (options.output.getFileExtension().equalsIgnoreCase (".flac") ? "lower --set outputTrim, or write a .wav with --float"
                                                                               : "lower --set outputTrim, or use --float"));

    if (summary.nonFiniteKeySamples > 0)
        tell ("the key " + quoted (options.key) + " holds " + juce::String (summary.nonFiniteKeySamples)
              + " samples that are not finite (NaN or infinite) in the part that keys the input; the key's levels count the finite ones");

    return {};
}

std::unique_ptr<juce::XmlElement> Renderer::readSavedParameters (const juce::MemoryBlock& state, juce::String& error)
{
    // Screened as the plug-in screens a host's block: the parser recurses per level
    // and would crash on deep nesting, outside or inside the plug-in's own block.
    if (! isSafeToParseStateBlock (state.getData(), static_cast<int> (state.getSize())))
    {
        error = "is damaged: its text is not well-formed XML, or nested too deep";
        return nullptr;
    }

    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));

    if (wrapper == nullptr || ! wrapper->hasTagName ("VST3PluginState"))
    {
        error = "is not a state saved by --save-state";
        return nullptr;
    }

    // The host's wrapper holds the plug-in's own block, encoded.
    const auto* component = wrapper->getChildByName ("IComponent");
    juce::MemoryBlock inner;

    if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText().trim()))
    {
        error = "is damaged: it holds no plug-in state";
        return nullptr;
    }

    if (! isSafeToParseStateBlock (inner.getData(), static_cast<int> (inner.getSize())))
    {
        error = "is damaged: its plug-in state is not well-formed XML, or nested too deep";
        return nullptr;
    }

    auto parameters = juce::AudioProcessor::getXmlFromBinary (inner.getData(), static_cast<int> (inner.getSize()));

    if (parameters == nullptr || ! parameters->hasTagName ("PARAMETERS"))
    {
        error = "is damaged: its plug-in state does not read";
        return nullptr;
    }

    // That block must carry a usable value for every parameter.
    const ParameterTable table;

    for (const auto& entry : table.all())
    {
        const auto* param = parameters->getChildByAttribute ("id", entry.id);

        if (param == nullptr || ! parseFiniteNumber (param->getStringAttribute ("value")))
        {
            error = "is damaged: it holds no usable value for " + entry.name;
            return nullptr;
        }
    }

    return parameters;
}

juce::String Renderer::checkSavedState (const juce::MemoryBlock& state)
{
    juce::String error;
    readSavedParameters (state, error);
    return error;
}

juce::String Renderer::prepareInput (std::unique_ptr<juce::AudioFormatReader>& reader, juce::int64& presentSamples,
                                     const std::function<void (const juce::String&)>& warn)
{
    if (options.demo)
    {
        // Rendered from memory; the clip's file, if asked for, is written with the output.
        // In a file it takes 24 bits like any delivered clip, so both hold the same samples.
        const auto bits = options.input != juce::File() ? 24 : 32;

        if (auto error = encodeWav (DemoClip::synthesise(), DemoClip::sampleRate, bits, demoWav); error.isNotEmpty())
            return error;

        juce::WavAudioFormat wav;
        reader.reset (wav.createReaderFor (new juce::MemoryInputStream (demoWav, false), true));

        if (reader == nullptr)
            return "cannot decode the demo clip";

        presentSamples = reader->lengthInSamples;
        return {};
    }

    return openAudioFile (options.input, false, reader, presentSamples, warn);
}

juce::String Renderer::openAudioFile (const juce::File& file, bool isKey, std::unique_ptr<juce::AudioFormatReader>& reader,
                                      juce::int64& presentSamples, const std::function<void (const juce::String&)>& warn)
{
    // A key is outside input as much as the input is: the same readers and the same checks.
    if (auto error = checkReadableFile (file, isKey ? "key" : "input"); error.isNotEmpty())
        return error;

    const auto name = (isKey ? "the key " : "") + quoted (file);
    reader = createInputReader (formats, file);

    if (reader == nullptr)
    {
        if (const auto why = describeLayoutRefusal (file); why.isNotEmpty())
            return name + " cannot be read: " + why;

        if (const auto why = describeHeaderDamage (file); why.isNotEmpty())
            return name + " is damaged: " + why;

        return name + " is not in a format this tool reads (" + formats.getWildcardForAllFormats() + ";*.aifc)";
    }

    const auto scan = scanInput (*reader, file);

    if (scan.headerDamaged)
        return name + " is damaged: " + scan.damage;

    if (warn)
        for (const auto& fault : scan.repaired)
            warn (name + " is damaged: " + fault + "; reading the audio that is there");

    // The framework's reader would render a header without a length as nothing.
    if (reader->lengthInSamples == 0 && scan.framesPresent > 0)
        return name + " is damaged: its header gives no length (re-encode it)";

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return name + " has " + juce::String (reader->numChannels)
             + (isKey ? " channels; a key must be mono or stereo" : " channels; only mono and stereo files can be rendered");

    if (reader->sampleRate <= 0.0)
        return name + " has no valid sample rate";

    if (scan.damagedAtFrame)
    {
        const auto where = name + " is damaged at " + describeFilePosition (*scan.damagedAtFrame, reader->sampleRate)
                         + " (" + scan.damage + ")";

        if (! options.allowDamaged)
            return where + "; nothing written (--allow-damaged renders what decodes)";

        if (warn)
            warn (where + "; rendering what decodes");
    }

    presentSamples = scan.framesPresent;
    return {};
}

juce::String Renderer::prepareKey (const juce::AudioFormatReader& input, std::unique_ptr<juce::AudioFormatReader>& key,
                                   RenderSummary& summary, const std::function<void (const juce::String&)>& warn)
{
    juce::int64 keySamples = 0;

    if (auto error = openAudioFile (options.key, true, key, keySamples, warn); error.isNotEmpty())
        return error;

    // The key is read sample for sample beside the input: no resampling.
    if (! juce::exactlyEqual (key->sampleRate, input.sampleRate))
        return "the key " + quoted (options.key) + " is at " + juce::String (key->sampleRate, 0) + " Hz, the input at "
             + juce::String (input.sampleRate, 0) + " Hz: a key must have the input's sample rate";

    if (keySamples < key->lengthInSamples)
        warn ("the key " + quoted (options.key) + " is cut short: its header promises " + juce::String (key->lengthInSamples)
              + " samples, the file holds " + juce::String (keySamples) + "; using those");

    if (keySamples < summary.lengthInSamples)
        warn ("the key " + quoted (options.key) + " lasts " + describeFilePosition (keySamples, input.sampleRate) + " ("
              + juce::String (keySamples) + " samples), the input " + describeFilePosition (summary.lengthInSamples, input.sampleRate)
              + " (" + juce::String (summary.lengthInSamples) + "); the key is silence after its end");

    summary.key = options.key;
    summary.keyChannels = static_cast<int> (key->numChannels);
    summary.keyLengthInSamples = keySamples;
    return {};
}

juce::String Renderer::checkWrittenAudio (const juce::File& file, juce::AudioFormat& format, const RenderSummary& summary)
{
    // Read back what the file now says it holds: a short write or a header
    // that never made it to the disk shows here.
    auto stream = SystemPath::openForReading (file);
    std::unique_ptr<juce::AudioFormatReader> written (stream != nullptr ? format.createReaderFor (stream.release(), true) : nullptr);

    if (written == nullptr || written->lengthInSamples != summary.lengthInSamples)
        return "cannot write " + quoted (options.output) + " (disk full?)";

    return {};
}

juce::String Renderer::configure (juce::AudioPluginInstance& plugin, RenderSummary& summary, float& compensationDb,
                                  const std::function<void (const juce::String&)>& warn)
{
    const auto numChannels = summary.numChannels;
    const auto setFor = [] (int channels) { return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    const auto channelSet = setFor (numChannels);
    const auto keySet = summary.keyChannels > 0 ? setFor (summary.keyChannels) : juce::AudioChannelSet::disabled();

    if (! plugin.setBusesLayout (PluginLoading::layoutWith (plugin, channelSet, keySet)))
        return "the plug-in does not accept " + channelSet.getDescription().toLowerCase() + " audio"
             + (summary.keyChannels > 0 ? " with a " + keySet.getDescription().toLowerCase() + " key" : juce::String());

    // A build without the key bus would take the layout and leave the key unheard.
    if (summary.keyChannels > 0 && plugin.getChannelCountOfBus (true, 1) != summary.keyChannels)
        return "the plug-in in " + quoted (options.plugin) + " has no key input";

    plugin.setNonRealtime (true);
    const ParameterTable table;

    for (const auto& change : options.changes)
        if (change.note.isNotEmpty())
            warn ("note: " + change.note);

    // The preset first; then --set and --load-state in the order given.
    if (options.preset.isNotEmpty())
    {
        const auto* preset = RenderPresets::find (options.preset);

        if (preset == nullptr)
            return "unknown preset '" + options.preset + "' (known: " + RenderPresets::listNames() + ")";

        if (auto error = applyChanges (plugin, RenderPresets::changesFor (*preset, table)); error.isNotEmpty())
            return error;

        summary.preset = preset->name;
    }

    const auto split = std::min (options.setsBeforeState, options.changes.size());
    const auto splitAt = options.changes.begin() + static_cast<std::ptrdiff_t> (split);

    if (auto error = applyChanges (plugin, { options.changes.begin(), splitAt }); error.isNotEmpty())
        return error;

    if (options.loadState != juce::File())
    {
        if (auto error = loadState (plugin, warn); error.isNotEmpty())
            return error;

        summary.loadedState = options.loadState;
    }

    // --key switches the key on, over the preset and a loaded state; a --set of the
    // switch still wins, wherever it stands, as every --set does.
    if (summary.keyChannels > 0)
    {
        auto* hosted = findHostedParameter (plugin, *table.find (ParameterIds::keyInput));

        if (hosted == nullptr)
            return "the plug-in has no parameter '" + juce::String (ParameterIds::keyInput) + "'";

        hosted->setValue (1.0f);

        std::vector<ParameterChange> keySwitches;
        std::copy_if (options.changes.begin(), splitAt, std::back_inserter (keySwitches),
                      [] (const ParameterChange& change) { return change.id == ParameterIds::keyInput; });

        if (auto error = applyChanges (plugin, keySwitches); error.isNotEmpty())
            return error;
    }

    if (auto error = applyChanges (plugin, { splitAt, options.changes.end() }); error.isNotEmpty())
        return error;

    // Every parameter as it will be rendered, whichever way it was set.
    for (const auto& entry : table.all())
    {
        if (auto* hosted = findHostedParameter (plugin, entry))
        {
            const auto label = hosted->getLabel();
            summary.settings.add (hosted->getName (100) + " " + hosted->getCurrentValueAsText()
                                  + (label.isEmpty() || label.startsWith (":") ? "" : " ") + label);
        }
    }

    // What the plug-in ends up with, whichever way it was set.
    const auto current = [&] (const juce::String& id)
    {
        const auto* entry = table.find (id);
        auto* hosted = entry != nullptr ? findHostedParameter (plugin, *entry) : nullptr;
        return hosted != nullptr ? entry->fromNormalised (hosted->getValue()) : 0.0f;
    };

    CompressorSettings settings;
    settings.thresholdDb = current (ParameterIds::threshold);
    settings.ratio = current (ParameterIds::ratio);
    settings.makeupDb = current (ParameterIds::makeup);
    settings.autoMakeup = current (ParameterIds::autoMakeup) >= 0.5f;
    const auto bypassed = current (ParameterIds::bypass) >= 0.5f;
    // Under 100 % mix only the wet part carries the make-up: what is taken out
    // is the blend's level where nothing is reduced.
    const auto mix = current (ParameterIds::mix) * 0.01f;
    const auto blendDb = mix >= 1.0f ? settings.effectiveMakeupDb()
                                     : juce::Decibels::gainToDecibels ((1.0f - mix) + mix * juce::Decibels::decibelsToGain (settings.effectiveMakeupDb()));
    compensationDb = bypassed ? 0.0f : blendDb + current (ParameterIds::outputTrim);
    summary.thresholdDb = settings.thresholdDb;

    const auto keyInputOn = current (ParameterIds::keyInput) >= 0.5f;
    summary.keyDrives = summary.keyChannels > 0 && keyInputOn;

    if (summary.keyChannels > 0 && ! keyInputOn)
        warn ("keyInput is off: the key is routed to the plug-in, but the input drives the detector");
    else if (summary.keyChannels == 0 && keyInputOn)
        warn ("keyInput is on but no --key is given: the input drives the detector");

    for (const auto& entry : table.all())
        summary.parameterValues.emplace_back (entry.id, current (entry.id));

    plugin.prepareToPlay (summary.sampleRate, options.blockSize);
    summary.latencySamples = std::max (0, plugin.getLatencySamples());
    return {};
}

juce::String Renderer::loadState (juce::AudioPluginInstance& plugin, const std::function<void (const juce::String&)>& warn)
{
    const ParameterTable table;
    juce::MemoryBlock state;

    if (SystemPath::exists (options.loadState) || isLinkLoop (options.loadState))
        if (auto error = checkReadableFile (options.loadState, "state file"); error.isNotEmpty())
            return error;

    if (! SystemPath::existsAsFile (options.loadState) || ! SystemPath::load (options.loadState, state))
        return "cannot read state file " + quoted (options.loadState);

    // The plug-in would silently keep its defaults for a block it cannot read.
    juce::String why;
    const auto saved = readSavedParameters (state, why);

    if (saved == nullptr)
        return quoted (options.loadState) + " " + why;

    // What the state should restore, as the plug-in takes it: out of range
    // clamped, unknown IDs ignored; a hand-edited file hears of both.
    std::vector<std::pair<const ParameterEntry*, float>> expected;

    for (const auto* param : saved->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        const auto* entry = table.find (id);

        if (entry == nullptr || entry->id != id)
        {
            warn (quoted (options.loadState) + ": unknown parameter '" + id + "' ignored");
            continue;
        }

        const auto number = parseFiniteNumber (param->getStringAttribute ("value"));

        // A second entry for the same parameter, not a number: not a state the plug-in wrote.
        if (! number)
            return quoted (options.loadState) + " is damaged: it holds no usable value for " + entry->name;

        const auto value = static_cast<float> (*number);
        const auto clamped = entry->range.snapToLegalValue (value);

        if (! entry->isSwitch && (value < entry->range.start || value > entry->range.end))
            warn (quoted (options.loadState) + ": " + entry->name + " " + juce::String (value) + " is outside "
                  + entry->withUnits (entry->range.start) + " to " + entry->withUnits (entry->range.end) + "; using "
                  + entry->withUnits (clamped));

        expected.emplace_back (entry, clamped);
    }

    plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // The hosted plug-in ignores a block it cannot read; what it did not
    // take must not pass as restored.
    for (const auto& [entry, value] : expected)
    {
        auto* hosted = findHostedParameter (plugin, *entry);

        if (hosted == nullptr || std::abs (hosted->getValue() - entry->toNormalised (value)) > 1.0e-4f)
            return quoted (options.loadState) + " is damaged: the plug-in did not restore " + entry->name + " from it";
    }

    return {};
}

juce::String Renderer::applyChanges (juce::AudioPluginInstance& plugin, const std::vector<ParameterChange>& changes)
{
    const ParameterTable table;

    for (const auto& change : changes)
    {
        const auto* entry = table.find (change.id);
        auto* hosted = entry != nullptr ? findHostedParameter (plugin, *entry) : nullptr;

        if (hosted == nullptr)
            return "the plug-in has no parameter '" + change.id + "'";

        hosted->setValue (change.normalised);
    }

    return {};
}

juce::String Renderer::process (juce::AudioFormatReader& reader, juce::AudioFormatReader* key, juce::AudioPluginInstance& plugin,
                                juce::AudioFormatWriter& writer, float compensationDb,
                                RenderSummary& summary, const Progress& progress, RenderPlot* plot)
{
    const auto numChannels = summary.numChannels;
    const auto keyChannels = key != nullptr ? summary.keyChannels : 0;
    const auto total = summary.lengthInSamples;
    // The host's buffer: the main channels, then the key's, as the plug-in's buses lie.
    juce::AudioBuffer<float> buffer (numChannels + keyChannels, options.blockSize);
    juce::AudioBuffer<float> dry (numChannels, options.blockSize);
    juce::AudioBuffer<float> keyBlock (keyChannels, options.blockSize);
    juce::MidiBuffer midi;
    // Integer files are written from exact integers, not by the writer's own conversion.
    std::vector<std::vector<int>> integers (static_cast<size_t> (numChannels), std::vector<int> (static_cast<size_t> (options.blockSize)));
    std::vector<const int*> integerChannels;

    for (auto& channel : integers)
        integerChannels.push_back (channel.data());

    integerChannels.push_back (nullptr);
    LevelMeter inputLevels, outputLevels, keyLevels;
    ReductionMeter reduction;
    reduction.compensationDb = compensationDb;
    reduction.numChannels = numChannels;
    reduction.plot = plot;
    std::optional<LoudnessMeter> inputLoudness, outputLoudness;

    if (options.loudness)
    {
        inputLoudness.emplace (numChannels, summary.sampleRate);
        outputLoudness.emplace (numChannels, summary.sampleRate);

        if (! inputLoudness->isValid() || ! outputLoudness->isValid())
            return "cannot measure loudness at " + juce::String (summary.sampleRate) + " Hz (use --no-loudness)";
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The plug-in's latency is made up here: the input and the key run on past their end
    // with silence, and the head of the output is dropped, so sample k of the output
    // answers sample k of the input. Every figure is taken from the aligned signals.
    const auto latency = static_cast<juce::int64> (summary.latencySamples);
    juce::AudioBuffer<float> aligned (numChannels, latency > 0 ? options.blockSize : 0);
    juce::AudioBuffer<float> alignedKey (keyChannels, latency > 0 ? options.blockSize : 0);

    // Reads [position, position + n) of a file that holds `available` samples; silence past them.
    const auto readPadded = [] (juce::AudioFormatReader& from, juce::AudioBuffer<float>& into, juce::int64 position, int n,
                                juce::int64 available)
    {
        into.setSize (into.getNumChannels(), n, false, false, true);
        into.clear();
        const auto present = static_cast<int> (juce::jlimit<juce::int64> (0, n, available - position));
        return present <= 0 || from.read (&into, 0, present, position, true, true);
    };

    for (juce::int64 position = 0; position < total + latency;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (options.blockSize, total + latency - position));
        buffer.setSize (numChannels + keyChannels, n, false, false, true);

        if (! readPadded (reader, dry, position, n, total))
            return "cannot read " + (options.demo ? juce::String ("the demo clip") : quoted (options.input));

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, dry, ch, 0, n);

        // Past its end the key is silence.
        if (key != nullptr)
        {
            if (! readPadded (*key, keyBlock, position, n, std::min (summary.keyLengthInSamples, total)))
                return "cannot read the key " + quoted (options.key);

            for (int ch = 0; ch < keyChannels; ++ch)
                buffer.copyFrom (numChannels + ch, 0, keyBlock, ch, 0, n);
        }

        midi.clear();
        plugin.processBlock (buffer, midi);

        // Which of this block's output samples are the file's, and where they go.
        const auto skip = static_cast<int> (juce::jlimit<juce::int64> (0, n, latency - position));
        const auto count = static_cast<int> (std::min<juce::int64> (n, total + latency - position)) - skip;
        const auto outAt = position + skip - latency;
        position += n;

        if (count <= 0)
            continue;

        // The input (and key) the output answers: what was read just now, or read again latency earlier.
        auto* drySide = &dry;
        auto* keySide = &keyBlock;

        if (latency > 0)
        {
            if (! readPadded (reader, aligned, outAt, count, total))
                return "cannot read " + (options.demo ? juce::String ("the demo clip") : quoted (options.input));

            if (key != nullptr && ! readPadded (*key, alignedKey, outAt, count, std::min (summary.keyLengthInSamples, total)))
                return "cannot read the key " + quoted (options.key);

            drySide = &aligned;
            keySide = &alignedKey;
        }

        // The output is on the main channels; the key's pass through unchanged.
        const juce::AudioBuffer<float> wet (buffer.getArrayOfWritePointers(), numChannels, skip, count);

        if (key != nullptr)
            keyLevels.add (*keySide, static_cast<int> (juce::jlimit<juce::int64> (0, count, summary.keyLengthInSamples - outAt)));

        inputLevels.add (*drySide, count);
        outputLevels.add (wet, count);
        reduction.add (*drySide, wet, count, summary.keyDrives ? keySide : nullptr);

        if (options.loudness)
        {
            inputLoudness->add (*drySide, count);
            outputLoudness->add (wet, count);
        }

        auto written = false;

        if (summary.outputBits == 32)
        {
            written = writer.writeFromAudioSampleBuffer (wet, 0, count);
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                toInteger24 (wet.getReadPointer (ch), integers[static_cast<size_t> (ch)].data(), count);

            written = writer.write (integerChannels.data(), count);
        }

        if (! written)
            return "cannot write " + quoted (options.output) + " (disk full?)";

        if (progress && ! progress (static_cast<double> (position) / static_cast<double> (total + latency)))
            return "cancelled; nothing written";
    }

    reduction.finishChunk();
    summary.processingSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    summary.inputPeakDb = inputLevels.peakDb();
    summary.inputRmsDb = inputLevels.rmsDb();
    summary.outputPeakDb = outputLevels.peakDb();
    summary.outputRmsDb = outputLevels.rmsDb();
    summary.keyPeakDb = keyLevels.peakDb();
    summary.keyRmsDb = keyLevels.rmsDb();
    summary.largestReductionDb = reduction.largestDb;
    summary.secondsOver1Db = static_cast<double> (reduction.samplesOver[0]) / summary.sampleRate;
    summary.secondsOver3Db = static_cast<double> (reduction.samplesOver[1]) / summary.sampleRate;
    summary.secondsOver6Db = static_cast<double> (reduction.samplesOver[2]) / summary.sampleRate;

    if (options.loudness)
    {
        summary.loudnessMeasured = true;
        summary.inputLoudness = inputLoudness->figures();
        summary.outputLoudness = outputLoudness->figures();
    }

    summary.nonFiniteInputSamples = inputLevels.nonFinite;
    summary.nonFiniteOutputSamples = outputLevels.nonFinite;
    summary.clippedOutputSamples = outputLevels.pastFullScale;
    summary.nonFiniteKeySamples = keyLevels.nonFinite;
    return {};
}
