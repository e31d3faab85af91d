#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>

/** Renders a batch: every input by its own tavik-render process (so each has
    its own plug-in instance and the message thread it wants), `jobs` at a time. */
class BatchRunner
{
public:
    struct Result
    {
        juce::File input, output;
        bool ok = false;
        /** The one-line reason when not ok. */
        juce::String error;
        /** The render's warnings (a short key, a damaged input rendered anyway), one line each. */
        juce::StringArray warnings;
        /** The render's report entry (see RenderReport). */
        juce::var entry;
        double seconds = 0.0;
    };

    /** `executable` is the tool itself (the running program: /proc/self/exe
        on Linux, never a path built from argv[0]); `stop` is polled, and set
        stops the batch. */
    BatchRunner (RenderOptions optionsToUse, juce::File executable, const volatile std::sig_atomic_t& stop);

    /** Renders every input; onFinished is called for each as it completes, in
        completion order, from the thread that called run. Returns the results
        in input order. */
    juce::Array<Result> run (const std::function<void (const Result&, int done, int total)>& onFinished);

    /** Why the batch could not start (its scratch folder), or an empty string;
        run() then returns no results. */
    const juce::String& error() const noexcept { return setupError; }

private:
    Result renderOne (int index, const juce::File& scratch) const;

    RenderOptions options;
    juce::File tool;
    const volatile std::sig_atomic_t& stopFlag;
    juce::String setupError;
};
