#pragma once

#include <juce_core/juce_core.h>

// File names as a terminal shows them: a name may hold any character but '/'
// and NUL, so a table must neither break its lines nor lose its columns on one.
namespace TerminalText
{
    /** The text with control characters, and the bytes of a name that are not
        UTF-8 (see SystemPath), written out: "\n", "\t", "\x1b", "\xe9". */
    juce::String escaped (const juce::String& text);

    /** Columns the text takes in a terminal: combining marks and zero-width
        characters none, East Asian wide characters and emoji two. */
    int width (const juce::String& text);

    /** The escaped text, cut to at most `columns` (ending in "~" where cut)
        and padded with spaces to exactly that many. */
    juce::String cell (const juce::String& text, int columns);
}
