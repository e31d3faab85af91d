#pragma once

#include "ParameterTable.h"
#include "RenderPlot.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** One --set ID=VALUE: the parameter's ID as the plug-in spells it, the value in
    its own units and the same value normalised to 0..1. */
struct ParameterChange
{
    juce::String id;
    float value = 0.0f;
    float normalised = 0.0f;
    /** Set when the value given lies between the parameter's steps and was
        moved to the nearest one: the render says so. */
    juce::String note;
};

/** What the output file holds, from its name: FLAC for ".flac", WAV otherwise. */
enum class OutputFormat
{
    wav,
    flac
};

/** Everything the command line asks for. */
struct RenderOptions
{
    /** The .vst3 bundle to host. */
    juce::File plugin;
    /** The file to render; with demo, where to write the clip (none: keep it in memory). */
    juce::File input;
    juce::File output;
    OutputFormat outputFormat = OutputFormat::wav;
    bool demo = false;
    /** A file whose samples drive the detector through the plug-in's key
        (side-chain) input, mono or stereo at the input's sample rate; none: no
        key is routed. In a batch, one key for every file. */
    juce::File key;
    /** 32-bit float output instead of 24-bit. */
    bool floatOutput = false;
    /** Samples per host block. */
    int blockSize = 512;
    juce::File saveState;
    juce::File loadState;
    /** The factory preset the render starts from, as the plug-in names it (none: empty). */
    juce::String preset;
    /** A PNG picture of the render (none: no picture), and its size in pixels. */
    juce::File plot;
    int plotWidth = 1600, plotHeight = 600;
    /** A JSON report of the render or batch (none: no report). */
    juce::File report;
    /** Measure loudness (EBU R 128) of input and output. */
    bool loudness = true;
    /** Batch: every input, rendered into outDir under its own name; empty outside a batch. */
    juce::Array<juce::File> inputs;
    juce::File outDir;
    /** Batch: files rendered at once, each in its own process. */
    int jobs = 1;
    /** The options that apply to each file of a batch, as given, for its renders. */
    juce::StringArray perFileArguments;
    /** Applied in order, after the preset; the state loads between the first
        setsBeforeState of them and the rest, as the command line gave them. */
    std::vector<ParameterChange> changes;
    size_t setsBeforeState = 0;
    /** Replace files that exist; without it nothing that exists is written over. */
    bool overwrite = false;
    /** --force: with overwrite, also replace files that are read-only. */
    bool replaceReadOnly = false;
    /** Render what decodes of a damaged input, with a warning, instead of refusing it. */
    bool allowDamaged = false;
    /** The language of the plot's scale labels. */
    RenderPlot::Language plotLanguage = RenderPlot::Language::english;
    /** A batch's render: the process ID of the batch that started it, which it
        must not outlive (0 outside a batch). */
    int batchParent = 0;
    bool help = false;
    /** --list-presets: print the factory presets with what each is for. */
    bool listPresets = false;
    /** --version: print what this is, what it was built with and its licence. */
    bool version = false;

    bool isBatch() const noexcept { return outDir != juce::File(); }

    static constexpr int maxBlockSize = 65536;
    static constexpr int maxJobs = 256;
};

/** The outcome of parsing: the options, or a one-line error. */
struct ParsedOptions
{
    RenderOptions options;
    juce::String error;
    /** 2 for a command line that makes no sense, 1 for files that stop it
        (missing, in the way), as a render that finds the same exits. */
    int exitCode = 2;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Parses the arguments (without the program name). Relative paths are taken
    from the working directory; defaultPlugin is used when --plugin is absent. */
ParsedOptions parseRenderOptions (const juce::StringArray& args, const juce::File& defaultPlugin);

/** Parses one ID=VALUE text against the plug-in's parameters. */
std::optional<ParameterChange> parseParameterChange (const juce::String& text, const ParameterTable& table,
                                                     juce::String& error);

/** Where a batch writes the render of `input`: outDir, the input's name, and
    .flac for a FLAC input (unless floatOutput, which FLAC cannot hold), .wav otherwise. */
juce::File batchOutputFor (const juce::File& input, const RenderOptions& options);

/** The --list-presets text: one line per preset, with what it is for. */
juce::String presetList();

/** The --help text. */
juce::String renderUsage();

/** The --version text: product and version, the frameworks built with, the
    licence and where the source is. */
juce::String renderVersion();
