/*
 * Turns the plug-in's parameter rows into entries that convert between units, normalised values
 * and text. The constructor copies the rows once, in their order, and the lookups read that copy.
 * Command-line text goes through parseValue to a value in units that is inside the range but not
 * yet snapped; toNormalised snaps it on the way to 0..1. Errors are sentence endings, so that a
 * caller can put the offending text in front.
 */
#include "ParameterTable.h"

#include "processor/ParameterTable.h"

#include <algorithm>
#include <cmath>

//==============================================================================
float ParameterEntry::toNormalised (float valueInUnits) const
{
    // Snapping comes first, so the result belongs to a legal step: with an interval of 1, 33.3
    // becomes 33 before it is normalised.
    return range.convertTo0to1 (range.snapToLegalValue (valueInUnits));
}

float ParameterEntry::fromNormalised (float normalised) const
{
    // The clamp comes before the conversion, so 1.2 is read as 1.0; the snap comes last because
    // the conversion can land between two steps.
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

        // As the plug-in and a host read a switch's value, and as a state's is
        // read: 0.5 and above is on.
        if (const auto number = parseFiniteNumber (lower); number && *number >= 0.0 && *number <= 1.0)
            return *number >= 0.5 ? 1.0f : 0.0f;

        error = "is a switch: use on/off, true/false, or a number from 0 to 1 (0.5 and above is on)";
        return std::nullopt;
    }

    // The unit may follow, as --help shows it: "-24dB", "-24 dB", "4:1", "10ms";
    // times also in seconds and frequencies in kHz, as people write them.
    const auto unit = label.trim().toLowerCase();
    struct Unit
    {
        juce::String name;
        double scale;
    };
    std::vector<Unit> units;

    if (unit.isNotEmpty())
        units.push_back ({ unit, 1.0 });

    // The scale brings a value into the parameter's own unit: "0.5s" becomes 0.5 * 1000 = 500 ms,
    // "0.1khz" becomes 100 Hz.
    if (unit == "ms")
        units.push_back ({ "s", 1000.0 });
    else if (unit == "hz")
        units.push_back ({ "khz", 1000.0 });

    // The longest that fits: "ms" before "s", "khz" before "hz".
    auto longestFirst = units;
    // Only the copy is sorted: the error below lists units in their original order, the
    // parameter's own first.
    std::sort (longestFirst.begin(), longestFirst.end(), [] (const Unit& a, const Unit& b) { return a.name.length() > b.name.length(); });
    // Text without a unit passes through unchanged at scale 1, so a bare "-24" is in the
    // parameter's own unit.
    auto numberText = lower;
    auto scale = 1.0;

    for (const auto& u : longestFirst)
    {
        if (numberText.endsWith (u.name))
        {
            numberText = numberText.dropLastCharacters (u.name.length()).trimEnd();
            scale = u.scale;
            break;
        }
    }

    const auto number = parseFiniteNumber (numberText);

    if (! number)
    {
        juce::StringArray names;

        // The units were lower-cased for matching, so their usual spelling is put back for the
        // message.
        for (const auto& u : units)
            names.add (u.name == "khz" ? "kHz" : u.name == "hz" ? "Hz" : u.name == "db" ? "dB" : u.name == ":1" ? "N:1" : u.name);

        error = names.isEmpty() ? juce::String ("is not a number")
                                : "is not a number (" + name + " takes a value in " + names.joinIntoString (" or ") + ")";
        return std::nullopt;
    }

    // Compared in single precision: the range ends are floats (1.1f is not 1.1).
    const auto value = static_cast<float> (*number * scale);

    // Both ends are allowed; anything beyond them is refused, not clamped.
    if (value < range.start || value > range.end)
    {
        error = "is out of range: " + name + " takes " + withUnits (range.start) + " to " + withUnits (range.end);
        return std::nullopt;
    }

    // Returned unsnapped, so that parseParameterChange can compare it with the snapped value and
    // tell the user about a difference.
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
        // Start, end, interval, skew: the order NormalisableRange's constructor takes them in.
        entry.range = { row.start, row.end, row.interval, Parameters::skewOf (row) };
        entries.push_back (std::move (entry));
    }
}

// The pointer leads into entries, which nothing changes after construction, so it holds as long as
// the table does.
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
