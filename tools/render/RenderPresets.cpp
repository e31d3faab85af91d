/*
 * Looks factory presets up by name, lists and word-wraps them as text, and turns one into
 * parameter changes. No state is kept between calls: the answers come from FactoryPresets and the
 * parameter tables. Renderer::configure calls find first, uses listNames for its error message
 * when that returns null, and otherwise applies what changesFor returns.
 */
#include "RenderPresets.h"

#include <algorithm>

const FactoryPresets::Preset* RenderPresets::find (const juce::String& name)
{
    for (const auto& preset : FactoryPresets::all)
        if (name.trim().equalsIgnoreCase (preset.name))
            return &preset;

    return nullptr;
}

juce::String RenderPresets::listNames()
{
    juce::StringArray names;

    for (const auto& preset : FactoryPresets::all)
        names.add (preset.name);

    return names.joinIntoString (", ");
}

juce::StringArray RenderPresets::describe (int width)
{
    int column = 0;

    // The longest name plus three sets the column: with a longest name of 12 characters, every
    // purpose starts after 15.
    for (const auto& preset : FactoryPresets::all)
        column = std::max (column, juce::String (preset.name).length() + 3);

    juce::StringArray lines;

    for (const auto& preset : FactoryPresets::all)
    {
        auto line = juce::String (preset.name).paddedRight (' ', column);
        auto lineHasWords = false;

        for (const auto& word : juce::StringArray::fromTokens (preset.purpose, " ", ""))
        {
            // A line breaks only once it holds a word, so a word too long for the width still goes
            // out instead of looping on blank lines.
            if (width > 0 && lineHasWords && line.length() + 1 + word.length() > width)
            {
                lines.add (line);
                line = juce::String::repeatedString (" ", column);
                lineHasWords = false;
            }

            line << (lineHasWords ? " " : "") << word;
            lineHasWords = true;
        }

        lines.add (line);
    }

    return lines;
}

juce::String RenderPresets::listUnset()
{
    juce::StringArray ids;

    for (size_t i = 0; i < Parameters::table.size(); ++i)
        if (! FactoryPresets::sets (static_cast<Parameters::Index> (i)))
            ids.add (Parameters::table[i].id);

    return ids.joinIntoString (", ");
}

std::vector<ParameterChange> RenderPresets::changesFor (const FactoryPresets::Preset& preset, const ParameterTable& table)
{
    std::vector<ParameterChange> changes;

    for (size_t i = 0; i < Parameters::table.size(); ++i)
    {
        const auto index = static_cast<Parameters::Index> (i);

        if (! FactoryPresets::sets (index))
            continue;

        // The same index reads Parameters::table and table.all(), so both must keep one order.
        const auto& entry = table.all()[i];
        const auto value = FactoryPresets::valueOf (preset, index);
        changes.push_back ({ entry.id, value, entry.toNormalised (value), {} });
    }

    return changes;
}
