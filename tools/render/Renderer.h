#pragma once

#include "LoudnessMeter.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class RenderPlot;

/** What a finished render reports. Levels in dBFS (minus infinity for silence). */
struct RenderSummary
{
    juce::File input, output;
    /** The input is the synthesised clip (written to `input` if that is set). */
    bool demo = false;
    juce::String pluginDescription;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;
    int outputBits = 24;
    /** The factory preset the render started from (none: empty). */
    juce::String preset;
    /** The state file loaded after the preset (none without --load-state): it
        sets every parameter, so a preset before it leaves nothing of its own. */
    juce::File loadedState;
    /** Every parameter as the plug-in reports it after the preset, any loaded
        state and --set, in host order, e.g. "Threshold -24.0 dB". */
    juce::StringArray settings;
    /** The key file routed to the plug-in's key input (none without --key),
        its channels and the samples it holds (it is silence after them). */
    juce::File key;
    int keyChannels = 0;
    juce::int64 keyLengthInSamples = 0;
    /** The key drove the detector: External Key was on as the render ran. */
    bool keyDrives = false;
    /** Samples the input's header promised; more than lengthInSamples when the
        file was cut short (only what is there is rendered). */
    juce::int64 promisedSamples = 0;
    /** Input and output samples (all channels) that were NaN or infinite; the
        levels are measured over the finite ones. */
    juce::int64 nonFiniteInputSamples = 0, nonFiniteOutputSamples = 0;
    /** Key samples (all channels, up to the input's length) that were NaN or
        infinite; the key's levels are measured over the finite ones. */
    juce::int64 nonFiniteKeySamples = 0;
    /** Output samples (all channels) past full scale: a fixed-point file
        holds them clipped, a float one as they are. */
    juce::int64 clippedOutputSamples = 0;
    /** The output is fixed-point and some of its samples are clipped. */
    bool clippedInFile() const noexcept { return outputBits != 32 && clippedOutputSamples > 0; }

    double inputPeakDb = 0.0, inputRmsDb = 0.0;
    /** Over the key's own samples, up to the input's length. */
    double keyPeakDb = 0.0, keyRmsDb = 0.0;
    double outputPeakDb = 0.0, outputRmsDb = 0.0;
    /** Largest per-chunk drop from input peak to output peak, with make-up and
        trim taken back out; an estimate, since a hosted plug-in publishes no meters. */
    double largestReductionDb = 0.0;
    /** Seconds of the file over which that measure exceeds 1, 3 and 6 dB. */
    double secondsOver1Db = 0.0, secondsOver3Db = 0.0, secondsOver6Db = 0.0;
    /** Loudness of input and output; only with loudnessMeasured. */
    bool loudnessMeasured = false;
    LoudnessFigures inputLoudness, outputLoudness;
    /** Threshold, dBFS, and every parameter's value in its own units, by ID. */
    float thresholdDb = 0.0f;
    std::vector<std::pair<juce::String, float>> parameterValues;
    /** The plug-in's latency, made up by the render: the output is aligned with the input. */
    int latencySamples = 0;
    /** Wall-clock time of the processing loop. */
    double processingSeconds = 0.0;

    bool hasKey() const noexcept { return key != juce::File(); }
    double lengthSeconds() const noexcept { return sampleRate > 0.0 ? (double) lengthInSamples / sampleRate : 0.0; }
    double realtimeFactor() const noexcept { return processingSeconds > 0.0 ? lengthSeconds() / processingSeconds : 0.0; }
};

/** Renders one file through the hosted VST3 bundle, as a host would: load the
    bundle, set the preset's parameters, then restore the state and set the
    --set parameters in the order given, prepare, process block by block.
    Every file it writes is written next to its target and all are renamed
    into place together once complete; links are followed, nothing but a
    regular file is ever replaced, and nothing that exists without
    --overwrite. Message thread. */
class Renderer
{
public:
    /** Called after each block with the fraction done; return false to cancel. */
    using Progress = std::function<bool (double fraction)>;

    explicit Renderer (RenderOptions optionsToUse);

    /** Runs the render. Returns an empty string on success, otherwise a one-line
        error; on error no output, state or demo file has been created or replaced.
        Warnings (a short file, non-finite samples) go to `warn`, one line each. */
    juce::String run (RenderSummary& summary, const Progress& progress = {},
                      const std::function<void (const juce::String&)>& warn = {});

    /** True when the last run had begun writing its files (output, report,
        state...): a failure then leaves them all as they were, the report
        among them, and it stays so. */
    bool startedWritingFiles() const noexcept { return writingFiles; }

    /** Why a state block saved by --save-state would not restore the plug-in
        (damaged, empty, another plug-in's), or an empty string if it would. */
    static juce::String checkSavedState (const juce::MemoryBlock& state);

    /** Hosts the bundle at the given rate and block size, or explains why not. */
    static std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                                  int blockSize, juce::String& error);

    /** What the preset line says: the preset's name, and that a state loaded
        after it set every parameter. Empty without a preset. */
    static juce::String describePreset (const RenderSummary& summary);

    /** A length as the plot and the summary give it: "3:07", or "3:13:20" from an hour on. */
    static juce::String clockTime (double seconds);

    /** The lines under a plot: files and length, settings, loudness, reduction. */
    static juce::StringArray plotCaption (const RenderSummary& summary);

private:
    using Warn = std::function<void (const juce::String&)>;

    juce::String prepareInput (std::unique_ptr<juce::AudioFormatReader>& reader, juce::int64& presentSamples, const Warn& warn);
    juce::String openAudioFile (const juce::File& file, bool isKey, std::unique_ptr<juce::AudioFormatReader>& reader,
                                juce::int64& presentSamples, const Warn& warn);
    juce::String prepareKey (const juce::AudioFormatReader& input, std::unique_ptr<juce::AudioFormatReader>& key,
                             RenderSummary& summary, const Warn& warn);
    juce::String configure (juce::AudioPluginInstance& plugin, RenderSummary& summary, float& compensationDb, const Warn& warn);
    juce::String loadState (juce::AudioPluginInstance& plugin, const Warn& warn);
    static juce::String applyChanges (juce::AudioPluginInstance& plugin, const std::vector<ParameterChange>& changes);
    juce::String checkWrittenAudio (const juce::File& file, juce::AudioFormat& format, const RenderSummary& summary);
    static std::unique_ptr<juce::XmlElement> readSavedParameters (const juce::MemoryBlock& state, juce::String& error);
    juce::String process (juce::AudioFormatReader& reader, juce::AudioFormatReader* key, juce::AudioPluginInstance& plugin,
                          juce::AudioFormatWriter& writer, float compensationDb,
                          RenderSummary& summary, const Progress& progress, RenderPlot* plot);

    RenderOptions options;
    juce::AudioFormatManager formats;
    juce::MemoryBlock demoWav;
    bool writingFiles = false;
};
