#include "Renderer.h"

#include "DemoClip.h"
#include "ParameterTable.h"
#include "RenderPlot.h"
#include "RenderReport.h"
#include "TargetFiles.h"

#include "processor/CompressorSettings.h"
#include "processor/ParameterIds.h"
#include "processor/PluginIdentity.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#if TAVIK_RENDER_HAVE_LIBFLAC
 #include <FLAC/stream_decoder.h>
#endif

namespace
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
    // Chunks quieter than this carry no useful gain-reduction reading.
    constexpr float measureFloor = 1.0e-4f;

    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    /** Peak and mean square over the finite samples added, all channels
        together; NaN and infinities are counted apart. */
    struct LevelMeter
    {
        float peak = 0.0f;
        double sumOfSquares = 0.0;
        juce::int64 count = 0;
        juce::int64 nonFinite = 0;

        void add (const juce::AudioBuffer<float>& buffer, int numSamples)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const auto* samples = buffer.getReadPointer (ch);

                for (int i = 0; i < numSamples; ++i)
                {
                    if (! std::isfinite (samples[i]))
                    {
                        ++nonFinite;
                        continue;
                    }

                    peak = std::max (peak, std::abs (samples[i]));
                    sumOfSquares += static_cast<double> (samples[i]) * samples[i];
                    ++count;
                }
            }
        }

        double peakDb() const { return peak > 0.0f ? 20.0 * std::log10 (static_cast<double> (peak)) : minusInfinity; }

        double rmsDb() const
        {
            return count > 0 && sumOfSquares > 0.0 ? 10.0 * std::log10 (sumOfSquares / static_cast<double> (count))
                                                   : minusInfinity;
        }
    };

    /** Compares input and output peaks over fixed chunks of the whole file, so
        the reading does not depend on the host block size. Each chunk's reading
        also goes to the time-over counts and the plot. */
    struct ReductionMeter
    {
        static constexpr double overDb[] { 1.0, 3.0, 6.0 };

        float compensationDb = 0.0f;
        float inPeak = 0.0f, outPeak = 0.0f;
        double inSquares = 0.0;
        int filled = 0;
        int numChannels = 1;
        juce::int64 chunkStart = 0;
        double largestDb = 0.0;
        juce::int64 samplesOver[3] {};
        RenderPlot* plot = nullptr;

        void add (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet, int numSamples)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                for (int ch = 0; ch < dry.getNumChannels(); ++ch)
                {
                    const auto in = dry.getSample (ch, i), out = wet.getSample (ch, i);

                    // A non-finite sample says nothing about the gain.
                    if (std::isfinite (in) && std::isfinite (out))
                    {
                        inPeak = std::max (inPeak, std::abs (in));
                        outPeak = std::max (outPeak, std::abs (out));
                        inSquares += static_cast<double> (in) * in;
                    }
                }

                if (++filled == Renderer::measureChunk)
                    finishChunk();
            }
        }

        void finishChunk()
        {
            if (filled == 0)
                return;

            auto reductionDb = 0.0;

            if (inPeak > measureFloor)
            {
                const auto drop = 20.0 * std::log10 (static_cast<double> (inPeak))
                                - 20.0 * std::log10 (std::max (static_cast<double> (outPeak), 1.0e-9));
                reductionDb = drop + compensationDb;
                largestDb = std::max (largestDb, reductionDb);
            }

            for (size_t k = 0; k < std::size (overDb); ++k)
                if (reductionDb > overDb[k])
                    samplesOver[k] += filled;

            if (plot != nullptr)
                plot->addChunk (chunkStart, inPeak, inSquares, filled * numChannels, static_cast<float> (std::max (reductionDb, 0.0)));

            chunkStart += filled;
            inPeak = outPeak = 0.0f;
            inSquares = 0.0;
            filled = 0;
        }
    };

    juce::String withUnit (double value, const char* unit)
    {
        return std::isfinite (value) ? juce::String (value, 1) + " " + unit : juce::String ("-inf ") + unit;
    }

    juce::String describeLoudness (const LoudnessFigures& f)
    {
        return withUnit (f.integratedLufs, "LUFS") + ", range " + withUnit (f.rangeLu, "LU") + ", max short-term "
             + withUnit (f.maxShortTermLufs, "LUFS") + ", true peak " + withUnit (f.truePeakDb, "dBTP");
    }

    juce::HostedAudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const ParameterEntry& entry)
    {
        // The VST3 wrapper publishes each parameter under a hash of its ID; the
        // name is the fallback, used only when it is unambiguous (the wrapper
        // adds a second "Bypass" of its own).
        const juce::StringArray ids { entry.id,
                                      juce::String (juce::VST3ClientExtensions::convertJuceParameterId (entry.id, true)),
                                      juce::String (juce::VST3ClientExtensions::convertJuceParameterId (entry.id, false)) };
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

    /** Writes data to a sibling temporary file and renames it over target. */
    juce::String writeAtomically (const juce::File& target, const juce::MemoryBlock& data)
    {
        const juce::TemporaryFile temp (target);

        if (! temp.getFile().replaceWithData (data.getData(), data.getSize()) || ! temp.overwriteTargetFileWithTemporary())
            return "cannot write " + quoted (target);

        return {};
    }

    juce::String checkWritableTarget (const juce::File& target)
    {
        const auto folder = target.getParentDirectory();

        if (! folder.isDirectory())
            return "output folder does not exist: " + quoted (folder);

        if (target.isDirectory())
            return quoted (target) + " is a folder";

        // A device, FIFO or socket would be replaced by a regular file.
        if (isSpecialFile (target))
            return quoted (target) + " is not a regular file (a device, pipe or socket): give a file name";

        if (! folder.hasWriteAccess())
            return "cannot write to folder " + quoted (folder);

        return {};
    }

    /** Frames of a WAV or AIFF file's data that are really in the file: its
        header may promise more (a cut download, a stream's placeholder size).
        Nothing when the format maps no files or the mapping fails. */
    std::optional<juce::int64> framesPresentInMappableFile (juce::AudioFormat& format, const juce::File& file)
    {
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));

        if (mapped == nullptr)
            return std::nullopt;

        // The mapping is clipped to the file's size, so the mapped section ends
        // where the data really does.
        if (mapped->mapEntireFile())
            return mapped->getMappedSection().getEnd();

        // Not even the first frame maps: the file ends before its data starts.
        if (! mapped->mapSectionOfFile ({ 0, 1 }))
            return 0;

        return std::nullopt;
    }

   #if TAVIK_RENDER_HAVE_LIBFLAC
    /** Frames libFLAC really decodes from a FLAC file whose header promises
        `promised`: a file cut short holds fewer. */
    juce::int64 framesPresentInFlacFile (const juce::File& file, juce::int64 promised)
    {
        struct Decoder
        {
            FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
            juce::int64 frames = 0;

            ~Decoder()
            {
                if (decoder != nullptr)
                    FLAC__stream_decoder_delete (decoder);
            }

            bool open (const juce::File& source)
            {
                const FLAC__StreamDecoderWriteCallback onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                                     const FLAC__int32* const*, void* self)
                {
                    static_cast<Decoder*> (self)->frames += frame->header.blocksize;
                    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
                };
                const FLAC__StreamDecoderErrorCallback onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

                return decoder != nullptr
                    && FLAC__stream_decoder_init_file (decoder, source.getFullPathName().toRawUTF8(), onFrame, nullptr,
                                                       onError, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
            }
        };

        if (promised <= 0)
            return promised; // no total in the header: the reader counted the frames itself

        // Reaching the last promised frame is proof enough; only a file that
        // fails that is decoded whole, to count what is there.
        {
            Decoder probe;

            if (! probe.open (file))
                return promised;

            if (FLAC__stream_decoder_seek_absolute (probe.decoder, static_cast<FLAC__uint64> (promised - 1)))
                return promised;
        }

        Decoder counter;

        if (! counter.open (file))
            return promised;

        FLAC__stream_decoder_process_until_end_of_stream (counter.decoder);
        return std::min (counter.frames, promised);
    }
   #endif

    /** How many of the frames the reader's header promises the file really holds. */
    juce::int64 framesPresent (juce::AudioFormatManager& formats, juce::AudioFormatReader& reader, const juce::File& file)
    {
        const auto promised = reader.lengthInSamples;

        for (auto* format : formats)
        {
            if (format->getFormatName() != reader.getFormatName())
                continue;

           #if TAVIK_RENDER_HAVE_LIBFLAC
            if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
                return framesPresentInFlacFile (file, promised);
           #endif

            if (const auto present = framesPresentInMappableFile (*format, file))
                return std::min (*present, promised);
        }

        return promised;
    }

    juce::String encodeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, int bits, juce::MemoryBlock& dest)
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::MemoryOutputStream> (dest, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));

        if (writer == nullptr)
            return "cannot encode the demo clip";

        stream.release(); // the writer owns it now
        const auto ok = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        writer.reset();
        return ok ? juce::String() : "cannot encode the demo clip";
    }
}

//==============================================================================
juce::StringArray Renderer::plotCaption (const RenderSummary& s)
{
    juce::StringArray lines;
    const auto seconds = s.lengthSeconds();
    const auto whole = static_cast<int> (std::lround (seconds));
    lines.add ((s.demo ? juce::String ("demo clip") : s.input.getFileName()) + "  ->  " + s.output.getFileName()
               + juce::String::formatted ("   %d:%02d:%02d", whole / 3600, (whole / 60) % 60, whole % 60));
    lines.add (s.settings.joinIntoString (", "));

    if (s.loudnessMeasured)
    {
        lines.add ("in   " + describeLoudness (s.inputLoudness));
        lines.add ("out  " + describeLoudness (s.outputLoudness));
    }

    const auto share = [&s] (double part)
    {
        const auto t = static_cast<int> (std::lround (part));
        return juce::String::formatted ("%d:%02d (%d%%)", t / 60, t % 60,
                                        juce::roundToInt (s.lengthSeconds() > 0.0 ? 100.0 * part / s.lengthSeconds() : 0.0));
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

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "cannot load the plug-in in " + quoted (bundle);
        return nullptr;
    }

    const juce::PluginDescription* ours = nullptr;

    for (const auto* type : types)
        if (type->name == PluginIdentity::name)
            ours = type;

    if (ours == nullptr)
    {
        error = quoted (bundle) + " holds '" + types.getFirst()->name + "', not " + PluginIdentity::name;
        return nullptr;
    }

    juce::String why;
    auto instance = format.createInstanceFromDescription (*ours, sampleRate, blockSize, why);

    if (instance == nullptr)
        error = "cannot load the plug-in in " + quoted (bundle) + (why.isEmpty() ? "" : ": " + why);

    return instance;
}

juce::String Renderer::run (RenderSummary& summary, const Progress& progress,
                            const std::function<void (const juce::String&)>& warn)
{
    summary = {};
    summary.input = options.input;
    summary.output = options.output;
    summary.demo = options.demo;
    summary.outputBits = options.floatOutput ? 32 : 24;

    // Written through any links, so a link to a file stays a link and the file
    // it names is what gets replaced.
    const auto outputTarget = resolveLinks (options.output);
    const auto stateTarget = options.saveState != juce::File() ? resolveLinks (options.saveState) : juce::File();

    if (auto error = checkWritableTarget (outputTarget); error.isNotEmpty())
        return error;

    if (stateTarget != juce::File())
        if (auto error = checkWritableTarget (stateTarget); error.isNotEmpty())
            return error;

    const auto plotTarget = options.plot != juce::File() ? resolveLinks (options.plot) : juce::File();

    if (plotTarget != juce::File())
        if (auto error = checkWritableTarget (plotTarget); error.isNotEmpty())
            return error;

    if (options.report != juce::File())
        if (auto error = checkWritableTarget (resolveLinks (options.report)); error.isNotEmpty())
            return error;

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 presentSamples = 0;

    if (auto error = prepareInput (reader, presentSamples); error.isNotEmpty())
        return error;

    summary.sampleRate = reader->sampleRate;
    summary.numChannels = static_cast<int> (reader->numChannels);
    summary.promisedSamples = reader->lengthInSamples;
    summary.lengthInSamples = presentSamples;

    if (presentSamples < reader->lengthInSamples && warn)
        warn (quoted (options.input) + " is cut short: its header promises " + juce::String (reader->lengthInSamples)
              + " samples, the file holds " + juce::String (presentSamples) + "; rendering those");

    juce::String error;
    auto plugin = loadPlugin (options.plugin, reader->sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return error;

    const auto description = plugin->getPluginDescription();
    summary.pluginDescription = description.name + " " + description.version + " (" + options.plugin.getFullPathName() + ")";

    float compensationDb = 0.0f;

    if (error = configure (*plugin, summary, compensationDb); error.isNotEmpty())
        return error;

    // Written beside the target so the final rename cannot cross file systems;
    // the destructor removes it on every early return.
    const juce::TemporaryFile temp (outputTarget);
    std::unique_ptr<juce::FileOutputStream> stream (temp.getFile().createOutputStream());

    if (stream == nullptr || stream->failedToOpen())
        return "cannot write to folder " + quoted (outputTarget.getParentDirectory());

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto isFlac = options.outputFormat == OutputFormat::flac;
    auto& format = isFlac ? static_cast<juce::AudioFormat&> (flac) : static_cast<juce::AudioFormat&> (wav);
    // FLAC's usual compression level.
    const auto quality = isFlac ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), reader->sampleRate, reader->numChannels,
                                                                             summary.outputBits, {}, quality));

    if (writer == nullptr)
        return "cannot create a " + juce::String (summary.outputBits) + "-bit " + (isFlac ? "FLAC" : "WAV") + " file at "
             + juce::String (reader->sampleRate) + " Hz";

    stream.release(); // the writer owns it now

    std::optional<RenderPlot> plot;

    if (options.plot != juce::File())
        plot.emplace (options.plotWidth, options.plotHeight, summary.lengthInSamples, summary.sampleRate);

    error = process (*reader, *plugin, *writer, compensationDb, summary, progress, plot ? &*plot : nullptr);
    writer.reset(); // completes the WAV header and closes the file

    if (error.isNotEmpty())
        return error;

    if (plot)
        if (error = RenderPlot::writePng (plot->draw (plotCaption (summary), summary.thresholdDb), plotTarget); error.isNotEmpty())
            return error;

    if (options.report != juce::File())
        if (error = RenderReport::write (resolveLinks (options.report), { RenderReport::entryFor (summary) }); error.isNotEmpty())
            return error;

    if (warn && summary.nonFiniteInputSamples > 0)
        warn (quoted (options.input) + " holds " + juce::String (summary.nonFiniteInputSamples)
              + " samples that are not finite (NaN or infinite); the levels count the finite ones");

    if (stateTarget != juce::File())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);

        if (error = writeAtomically (stateTarget, state); error.isNotEmpty())
            return error;
    }

    if (options.demo && options.input != juce::File())
        if (error = writeAtomically (resolveLinks (options.input), demoWav); error.isNotEmpty())
            return error;

    plugin->releaseResources();

    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot write " + quoted (options.output);

    return {};
}

juce::String Renderer::checkSavedState (const juce::MemoryBlock& state)
{
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));

    if (wrapper == nullptr || ! wrapper->hasTagName ("VST3PluginState"))
        return "is not a state saved by --save-state";

    // The host's wrapper holds the plug-in's own block, encoded; that block must
    // carry a usable value for every parameter.
    const auto* component = wrapper->getChildByName ("IComponent");
    juce::MemoryBlock inner;

    if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText().trim()))
        return "is damaged: it holds no plug-in state";

    const auto parameters = juce::AudioProcessor::getXmlFromBinary (inner.getData(), static_cast<int> (inner.getSize()));

    if (parameters == nullptr || ! parameters->hasTagName ("PARAMETERS"))
        return "is damaged: its plug-in state does not read";

    const ParameterTable table;

    for (const auto& entry : table.all())
    {
        const auto* param = parameters->getChildByAttribute ("id", entry.id);

        if (param == nullptr || ! parseFiniteNumber (param->getStringAttribute ("value")))
            return "is damaged: it holds no usable value for " + entry.name;
    }

    return {};
}

juce::String Renderer::prepareInput (std::unique_ptr<juce::AudioFormatReader>& reader, juce::int64& presentSamples)
{
    if (options.demo)
    {
        // Rendered from memory; the clip's file, if asked for, is written with the output.
        // In a file it takes 24 bits like any delivered clip, so both hold the same samples.
        const auto bits = options.input != juce::File() ? 24 : 32;

        if (options.input != juce::File())
            if (auto error = checkWritableTarget (resolveLinks (options.input)); error.isNotEmpty())
                return error;

        if (auto error = encodeWav (DemoClip::synthesise(), DemoClip::sampleRate, bits, demoWav); error.isNotEmpty())
            return error;

        juce::WavAudioFormat wav;
        reader.reset (wav.createReaderFor (new juce::MemoryInputStream (demoWav, false), true));

        if (reader == nullptr)
            return "cannot decode the demo clip";

        presentSamples = reader->lengthInSamples;
        return {};
    }

    const auto& file = options.input;

    if (! file.exists())
        return "input not found: " + quoted (file);

    if (file.isDirectory())
        return quoted (file) + " is a folder, not an audio file";

    if (file.createInputStream() == nullptr)
        return "cannot read " + quoted (file);

    reader.reset (formats.createReaderFor (file));

    if (reader == nullptr)
        return quoted (file) + " is not in a format this tool reads (" + formats.getWildcardForAllFormats() + ")";

    if (reader->numChannels != 1 && reader->numChannels != 2)
        return quoted (file) + " has " + juce::String (reader->numChannels)
             + " channels; only mono and stereo files can be rendered";

    if (reader->sampleRate <= 0.0)
        return quoted (file) + " has no valid sample rate";

    presentSamples = framesPresent (formats, *reader, file);
    return {};
}

juce::String Renderer::configure (juce::AudioPluginInstance& plugin, RenderSummary& summary, float& compensationDb)
{
    const auto numChannels = summary.numChannels;
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! plugin.setBusesLayout (layout))
        return "the plug-in does not accept " + channelSet.getDescription().toLowerCase() + " audio";

    plugin.setNonRealtime (true);

    if (options.loadState != juce::File())
    {
        juce::MemoryBlock state;

        if (! options.loadState.existsAsFile() || ! options.loadState.loadFileAsData (state))
            return "cannot read state file " + quoted (options.loadState);

        // The hosted instance ignores blocks it cannot parse; a wrong file must not pass silently.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));

        if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
            return quoted (options.loadState) + " is not a state saved by --save-state";

        // The plug-in would silently keep its defaults for a block it cannot read.
        if (const auto why = checkSavedState (state); why.isNotEmpty())
            return quoted (options.loadState) + " " + why;

        plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    const ParameterTable table;

    for (const auto& change : options.changes)
    {
        const auto* entry = table.find (change.id);
        auto* hosted = entry != nullptr ? findHostedParameter (plugin, *entry) : nullptr;

        if (hosted == nullptr)
            return "the plug-in has no parameter '" + change.id + "'";

        hosted->setValue (change.normalised);
    }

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
    settings.autoMakeup = current (ParameterIds::autoMakeup) > 0.5f;
    const auto bypassed = current (ParameterIds::bypass) > 0.5f;
    compensationDb = bypassed ? 0.0f : settings.effectiveMakeupDb() + current (ParameterIds::outputTrim);
    summary.thresholdDb = settings.thresholdDb;

    for (const auto& entry : table.all())
        summary.parameterValues.emplace_back (entry.id, current (entry.id));

    plugin.prepareToPlay (summary.sampleRate, options.blockSize);
    return {};
}

juce::String Renderer::process (juce::AudioFormatReader& reader, juce::AudioPluginInstance& plugin,
                                juce::AudioFormatWriter& writer, float compensationDb,
                                RenderSummary& summary, const Progress& progress, RenderPlot* plot)
{
    const auto numChannels = summary.numChannels;
    const auto total = summary.lengthInSamples;
    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::AudioBuffer<float> dry (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    LevelMeter inputLevels, outputLevels;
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

    for (juce::int64 position = 0; position < total;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (options.blockSize, total - position));
        buffer.setSize (numChannels, n, false, false, true);
        dry.setSize (numChannels, n, false, false, true);

        if (! reader.read (&buffer, 0, n, position, true, true))
            return "cannot read " + (options.demo ? juce::String ("the demo clip") : quoted (options.input));

        for (int ch = 0; ch < numChannels; ++ch)
            dry.copyFrom (ch, 0, buffer, ch, 0, n);

        midi.clear();
        plugin.processBlock (buffer, midi);

        inputLevels.add (dry, n);
        outputLevels.add (buffer, n);
        reduction.add (dry, buffer, n);

        if (options.loudness)
        {
            inputLoudness->add (dry, n);
            outputLoudness->add (buffer, n);
        }

        if (! writer.writeFromAudioSampleBuffer (buffer, 0, n))
            return "cannot write " + quoted (options.output) + " (disk full?)";

        position += n;

        if (progress && ! progress (static_cast<double> (position) / static_cast<double> (total)))
            return "cancelled; nothing written";
    }

    reduction.finishChunk();
    summary.processingSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    summary.inputPeakDb = inputLevels.peakDb();
    summary.inputRmsDb = inputLevels.rmsDb();
    summary.outputPeakDb = outputLevels.peakDb();
    summary.outputRmsDb = outputLevels.rmsDb();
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
    return {};
}
