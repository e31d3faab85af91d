#include "ParameterTable.h"

#include "processor/ParameterTable.h"

#include <cmath>

//==============================================================================
float ParameterEntry::toNormalised (float valueInUnits) const
{
    return range.convertTo0to1 (range.snapToLegalValue (valueInUnits));
}

float ParameterEntry::fromNormalised (float normalised) const
{
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

juce::String ParameterEntry::withUnits (float valueInUnits) const
{
    // Ratios read "4:1"; other units follow a space.
    return juce::String (valueInUnits) + (label.isEmpty() || label.startsWith (":") ? "" : " ") + label;
}

std::optional<float> ParameterEntry::parseValue (const juce::String& text, juce::String& error) const
{
    const auto lower = text.trim().toLowerCase();

    if (isSwitch)
    {
        if (lower == "on" || lower == "true" || lower == "1")
            return 1.0f;

        if (lower == "off" || lower == "false" || lower == "0")
            return 0.0f;

        error = "is a switch: use on/off, true/false or 1/0";
        return std::nullopt;
    }

    // The unit may follow, as --help shows it: "-24dB", "-24 dB", "4:1", "10ms".
    auto numberText = lower;
    const auto unit = label.trim().toLowerCase();

    if (unit.isNotEmpty() && numberText.endsWith (unit))
        numberText = numberText.dropLastCharacters (unit.length()).trimEnd();

    const auto number = parseFiniteNumber (numberText);

    if (! number)
    {
        error = "is not a number";
        return std::nullopt;
    }

    // Compared in single precision: the range ends are floats (1.1f is not 1.1).
    const auto value = static_cast<float> (*number);

    if (value < range.start || value > range.end)
    {
        error = "is out of range: " + name + " takes " + withUnits (range.start) + " to " + withUnits (range.end);
        return std::nullopt;
    }

    return value;
}

//==============================================================================
ParameterTable::ParameterTable()
{
    for (const auto& row : Parameters::table)
    {
        ParameterEntry entry;
        entry.id = row.id;
        entry.name = row.name;
        entry.label = row.unit;
        entry.isSwitch = row.isSwitch;
        entry.range = { row.start, row.end, row.interval, Parameters::skewOf (row) };
        entries.push_back (std::move (entry));
    }
}

const ParameterEntry* ParameterTable::find (const juce::String& id) const
{
    for (const auto& entry : entries)
        if (entry.id.equalsIgnoreCase (id))
            return &entry;

    return nullptr;
}

juce::String ParameterTable::listIds() const
{
    juce::StringArray ids;

    for (const auto& entry : entries)
        ids.add (entry.id);

    return ids.joinIntoString (", ");
}
