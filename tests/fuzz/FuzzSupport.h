#pragma once

#include "processor/OstralTavikProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

/** Shared by the fuzz targets: JUCE initialised once, one processor reused. */
namespace FuzzSupport
{
    inline OstralTavikProcessor& processor()
    {
        // Never destroyed: libFuzzer exits from inside its loop, and JUCE's
        // shutdown must not race the C++ runtime's static destruction.
        static auto* juce = new juce::ScopedJuceInitialiser_GUI();
        static auto* instance = new OstralTavikProcessor();
        juce::ignoreUnused (juce);
        return *instance;
    }

    /** A finding: say what, then stop so libFuzzer keeps the input. */
    [[noreturn]] inline void fail (const char* what)
    {
        std::fprintf (stderr, "fuzz finding: %s\n", what);
        std::abort();
    }

    /** Every setting the engine sees must be a finite value inside its range. */
    inline void checkSettings (OstralTavikProcessor& p)
    {
        for (auto* param : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            const auto value = p.apvts.getRawParameterValue (ranged->paramID)->load();
            const auto range = ranged->getNormalisableRange();

            if (! std::isfinite (value) || value < range.start || value > range.end)
                fail ("a restored setting is non-finite or out of range");
        }
    }
}
