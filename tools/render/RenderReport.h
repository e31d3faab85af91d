#pragma once

#include "Renderer.h"

#include <juce_core/juce_core.h>

/** The JSON report of --report: a stable, versioned document, one entry per
    input, in input order.

    { "schema": "tavik-render-report", "version": 1, "tool", "created" (ISO 8601),
      "rendered", "failed" (counts), "files": [ entry... ] }

    entry: "status" ("ok" or "failed"), "error" (failed only), and
      "input" / "output": { "path", "samplePeakDbfs", "rmsDbfs", "nonFiniteSamples",
                            "loudness": { "integratedLufs", "rangeLu", "maxShortTermLufs",
                                          "maxMomentaryLufs", "truePeakDbtp" } or null with --no-loudness },
      "demo", "format": { "sampleRate", "channels", "outputFile" ("wav"/"flac"), "outputBits", "outputFloat" },
      "lengthSeconds", "lengthSamples", "plugin", "settings": { parameter ID: value in its units },
      "gainReduction": { "measurement", "largestDb", "secondsOver1Db", "secondsOver3Db", "secondsOver6Db" },
      "timing": { "processingSeconds", "realtimeFactor" }.
    A failed entry holds only status, error and the two paths. Levels that do
    not exist (silence) are null. */
namespace RenderReport
{
    /** Bumped only when a field changes meaning or goes away; new fields may appear. */
    constexpr int schemaVersion = 1;

    /** The entry of a finished render. */
    juce::var entryFor (const RenderSummary& summary);

    /** The entry of an input that failed, with the one-line reason. */
    juce::var failedEntry (const juce::File& input, const juce::File& output, const juce::String& error);

    /** The whole document around the entries. */
    juce::var document (const juce::Array<juce::var>& entries);

    /** The whole document as the bytes of a UTF-8 JSON file. */
    juce::MemoryBlock encode (const juce::Array<juce::var>& entries);
}
