#pragma once

#include "processor/NumberText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>


/** One of the plug-in's parameters as the render tool sees it. */
struct ParameterEntry
{
    juce::String id;
    juce::String name;
    juce::String label;
    bool isSwitch = false;
    juce::NormalisableRange<float> range;

    /** The normalised 0..1 value for a value in the parameter's own units,
        snapped to its interval the way the plug-in snaps it. */
    float toNormalised (float valueInUnits) const;

    /** The value in units for a normalised 0..1 value. */
    float fromNormalised (float normalised) const;

    /** A value with its unit label, e.g. "-24 dB" or "4:1". */
    juce::String withUnits (float valueInUnits) const;

    /** Parses user text in the parameter's units, with or without its unit
        ("-24", "-24 dB", "4:1", "on"); on failure returns nothing and says why
        in error. */
    std::optional<float> parseValue (const juce::String& text, juce::String& error) const;
};

/** The plug-in's parameters, from the same table its layout is built from,
    so the tool's ranges can never drift from the plug-in's. */
class ParameterTable
{
public:
    ParameterTable();

    /** All parameters in host order. */
    const std::vector<ParameterEntry>& all() const noexcept { return entries; }

    /** The parameter with this ID (case-insensitive), or null. */
    const ParameterEntry* find (const juce::String& id) const;

    /** The IDs in host order, comma-separated, for messages. */
    juce::String listIds() const;

private:
    std::vector<ParameterEntry> entries;
};
