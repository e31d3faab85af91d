#pragma once

#include "Renderer.h"

#include <juce_core/juce_core.h>

/** The JSON report of --report: a stable, versioned document, one entry per
    input, in input order. Its fields are documented in the README ("The
    report"), which is where users read them. It is UTF-8 whatever the names:
    a path that is not UTF-8 is shown as messages show it ("\xe9") and its
    bytes follow in base64, in a "pathBytes" beside it. */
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
