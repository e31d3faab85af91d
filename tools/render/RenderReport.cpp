/*
 * Builds the report as a tree of juce::var objects and serialises it to UTF-8 JSON. entryFor and
 * failedEntry each make one entry; document counts the entries by their status and wraps them, and
 * encode turns that document into bytes. Two kinds of empty value run through the helpers: a void
 * var stays in the report as null, while an undefined one makes object() leave the name out.
 */
#include "RenderReport.h"

#include "SystemPath.h"

#include "processor/PluginIdentity.h"

#include <cmath>

namespace
{
    juce::var rounded (double value, int decimals)
    {
        // JSON has no infinity: a level that does not exist is null.
        if (! std::isfinite (value))
            return {};

        // With 2 decimals the scale is 100: -14.237 becomes -1423.7, rounds to -1424 and comes
        // back as -14.24.
        const auto scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale;
    }

    /** An object with the properties in order; an undefined value leaves its name out. */
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // The holder takes the reference-counted object at once, so it is released with the last
        // var that refers to it. The raw pointer is good only while the holder lives.
        auto* result = new juce::DynamicObject();
        juce::var holder (result);

        for (const auto& [name, value] : properties)
            if (! value.isUndefined())
                result->setProperty (name, value);

        return holder;
    }

    /** A path as text: any byte of it that is not UTF-8 written "\xe9", as messages show it. */
    juce::var pathText (const juce::File& file)
    {
        return SystemPath::shown (file.getFullPathName());
    }

    /** Only for a path that is not UTF-8: its bytes exactly, in base64 (RFC 4648). */
    juce::var pathBytes (const juce::File& file)
    {
        // Undefined, not void: an ordinary path gets no "pathBytes" at all, rather than a null
        // one.
        if (SystemPath::isUtf8 (file.getFullPathName()))
            return juce::var::undefined();

        const auto bytes = SystemPath::bytesOf (file);
        return juce::Base64::toBase64 (bytes.data(), bytes.size());
    }

    // Each figure goes through rounded(), so the infinite loudness of a silent file is written as
    // null.
    juce::var loudness (const LoudnessFigures& f)
    {
        return object ({ { "integratedLufs", rounded (f.integratedLufs, 2) },
                         { "rangeLu", rounded (f.rangeLu, 2) },
                         { "maxShortTermLufs", rounded (f.maxShortTermLufs, 2) },
                         { "maxMomentaryLufs", rounded (f.maxMomentaryLufs, 2) },
                         { "truePeakDbtp", rounded (f.truePeakDb, 2) } });
    }

    // Shared by input and output so that both carry the same fields. Without a measurement
    // "loudness" is null but still present, which lets a reader tell "not measured" from an
    // unknown field.
    juce::var side (const juce::File& file, double peakDb, double rmsDb, juce::int64 nonFinite,
                    bool measured, const LoudnessFigures& figures)
    {
        return object ({ { "path", pathText (file) },
                         { "pathBytes", pathBytes (file) },
                         { "samplePeakDbfs", rounded (peakDb, 2) },
                         { "rmsDbfs", rounded (rmsDb, 2) },
                         { "nonFiniteSamples", nonFinite },
                         { "loudness", measured ? loudness (figures) : juce::var() } });
    }

    /** The output's samples past full scale, and how many of them the file clips
        (none in a float file, which holds them as they are). */
    juce::var withClipping (juce::var output, const RenderSummary& s)
    {
        // A var holding an object shares it when copied, so the properties are added to the very
        // object side() built, after its own.
        if (auto* o = output.getDynamicObject())
        {
            o->setProperty ("pastFullScaleSamples", s.clippedOutputSamples);
            // Twelve samples past full scale give 12 and 12 when the file clips them, but 12 and 0
            // when it does not.
            o->setProperty ("clippedSamples", s.clippedInFile() ? s.clippedOutputSamples : juce::int64 { 0 });
        }

        return output;
    }

    // Without a key this returns void, so the entry still has a "key", set to null.
    juce::var keyEntry (const RenderSummary& s)
    {
        if (! s.hasKey())
            return {};

        // The key's length is divided by the input's sample rate, which holds because
        // Renderer::prepareKey refuses a key at any other rate: 72000 samples at 48000 Hz give 1.5
        // seconds. A rate of zero gives 0 instead of a division by zero.
        return object ({ { "path", pathText (s.key) },
                         { "pathBytes", pathBytes (s.key) },
                         { "channels", s.keyChannels },
                         { "lengthSamples", s.keyLengthInSamples },
                         { "lengthSeconds", rounded (s.sampleRate > 0.0 ? (double) s.keyLengthInSamples / s.sampleRate : 0.0, 6) },
                         { "drivesDetector", s.keyDrives },
                         { "samplePeakDbfs", rounded (s.keyPeakDb, 2) },
                         { "rmsDbfs", rounded (s.keyRmsDb, 2) },
                         { "nonFiniteSamples", s.nonFiniteKeySamples } });
    }
}

// Expects a summary that Renderer::run has filled in; nothing is measured here, only rounded and
// named. The order of the list below is the order of the fields in the report.
juce::var RenderReport::entryFor (const RenderSummary& s)
{
    auto* settings = new juce::DynamicObject();
    juce::var settingsHolder (settings);

    // The settings are added one by one because their names come from the summary, in the order
    // configure() stored them. The values are in the parameters' own units, not normalised.
    for (const auto& [id, value] : s.parameterValues)
        settings->setProperty (id, rounded (value, 4));

    const auto format = s.output.getFileExtension().equalsIgnoreCase (".flac") ? "flac" : "wav";

    // Some fields lean on the renderer. "outputFloat" can be read from the bits because run() sets
    // 32 for float output and 24 otherwise. "compensated" is constant because process() drops the
    // latency from the head of the output. Latency in milliseconds is 1000 * samples / rate, so
    // 240 samples at 48000 Hz give 5. Without a loaded state, "loadedState" is null while
    // "loadedStateBytes" is left out.
    return object ({ { "status", "ok" },
                     { "input", side (s.demo && s.input == juce::File() ? juce::File() : s.input, s.inputPeakDb, s.inputRmsDb,
                                      s.nonFiniteInputSamples, s.loudnessMeasured, s.inputLoudness) },
                     { "output", withClipping (side (s.output, s.outputPeakDb, s.outputRmsDb, s.nonFiniteOutputSamples,
                                                     s.loudnessMeasured, s.outputLoudness), s) },
                     { "demo", s.demo },
                     { "key", keyEntry (s) },
                     { "format", object ({ { "sampleRate", s.sampleRate },
                                           { "channels", s.numChannels },
                                           { "outputFile", format },
                                           { "outputBits", s.outputBits },
                                           { "outputFloat", s.outputBits == 32 } }) },
                     { "lengthSeconds", rounded (s.lengthSeconds(), 6) },
                     { "lengthSamples", s.lengthInSamples },
                     { "latency", object ({ { "samples", s.latencySamples },
                                            { "milliseconds", rounded (s.sampleRate > 0.0 ? 1000.0 * s.latencySamples / s.sampleRate : 0.0, 3) },
                                            { "compensated", true } }) },
                     { "plugin", SystemPath::shown (s.pluginDescription) },
                     { "preset", s.preset.isNotEmpty() ? juce::var (s.preset) : juce::var() },
                     { "loadedState", s.loadedState != juce::File() ? pathText (s.loadedState) : juce::var() },
                     { "loadedStateBytes", s.loadedState != juce::File() ? pathBytes (s.loadedState) : juce::var::undefined() },
                     { "settings", settingsHolder },
                     { "gainReduction", object ({ { "measurement", "per 128 samples: input peak minus output peak, "
                                                                   "make-up and output trim taken out" },
                                                  { "largestDb", rounded (s.largestReductionDb, 2) },
                                                  { "secondsOver1Db", rounded (s.secondsOver1Db, 3) },
                                                  { "secondsOver3Db", rounded (s.secondsOver3Db, 3) },
                                                  { "secondsOver6Db", rounded (s.secondsOver6Db, 3) } }) },
                     { "timing", object ({ { "processingSeconds", rounded (s.processingSeconds, 3) },
                                           { "realtimeFactor", rounded (s.realtimeFactor(), 1) } }) } });
}

// Carries only the status, the reason and the two paths, under the same names as in a finished
// entry, so a reader can match files before looking at the status. Measurements are absent, not
// null.
juce::var RenderReport::failedEntry (const juce::File& input, const juce::File& output, const juce::String& error)
{
    return object ({ { "status", "failed" },
                     { "error", SystemPath::shown (error) },
                     { "input", object ({ { "path", pathText (input) }, { "pathBytes", pathBytes (input) } }) },
                     { "output", object ({ { "path", pathText (output) }, { "pathBytes", pathBytes (output) } }) } });
}

juce::var RenderReport::document (const juce::Array<juce::var>& entries)
{
    auto failed = 0;

    // Anything but exactly "ok" counts as failed, so an entry with a new status would too. Five
    // entries with two failures give "rendered" 3 and "failed" 2.
    for (const auto& entry : entries)
        failed += entry["status"] != juce::var ("ok") ? 1 : 0;

    // The creation time is taken on each call, so encoding the same entries twice can give
    // different bytes.
    return object ({ { "schema", "tavik-render-report" },
                     { "version", schemaVersion },
                     { "tool", juce::String ("tavik-render ") + PluginIdentity::version },
                     { "created", juce::Time::getCurrentTime().toISO8601 (true) },
                     { "rendered", entries.size() - failed },
                     { "failed", failed },
                     { "files", entries } });
}

juce::MemoryBlock RenderReport::encode (const juce::Array<juce::var>& entries)
{
    // Six places match the finest rounding used above, that of the lengths in seconds; a lower
    // limit here would cut them short.
    const auto text = juce::JSON::toString (document (entries), juce::JSON::FormatOptions {}.withMaxDecimalPlaces (6)) + "\n";
    // The block copies the text's bytes, without the terminating null, so it outlives the local
    // string.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
