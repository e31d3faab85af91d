#pragma once

#include "ParameterTable.h"
#include "RenderOptions.h"

#include "processor/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The plug-in's factory presets as the render tool offers them: by name, in
    any case, from the same table the plug-in's programs are built from. */
namespace RenderPresets
{
    /** The preset of this name (case-insensitive), or null. */
    const FactoryPresets::Preset* find (const juce::String& name);

    /** The names in the hosts' order, comma-separated, for messages. */
    juce::String listNames();

    /** One line per preset: its name, padded to a column, and its purpose;
        with a width, the purposes wrap under themselves to fit it. */
    juce::StringArray describe (int width = 0);

    /** The parameters no preset sets (Bypass, routing), by ID, comma-separated. */
    juce::String listUnset();

    /** The preset as --set changes, in host order: every parameter it sets. */
    std::vector<ParameterChange> changesFor (const FactoryPresets::Preset& preset, const ParameterTable& table);
}
