/*
 * Turns text such as file names into table cells of a fixed number of columns. Escaping comes
 * first, so that measuring and cutting work on the characters that will be printed. Widths are
 * then summed one code point at a time from fixed ranges, and no state is kept between calls.
 */
#include "TerminalText.h"

#include "SystemPath.h"

namespace
{
    // Judges each code point alone: two emoji linked by a zero-width joiner (0x200d) count 2 + 0 +
    // 2 = 4 columns.
    int columnsOf (juce::juce_wchar c)
    {
        const auto within = [c] (juce::juce_wchar low, juce::juce_wchar high) { return c >= low && c <= high; };

        // Combining marks (a decomposed "é" is "e" and one of these), zero-width
        // spaces and joiners, variation selectors.
        if (within (0x0300, 0x036f) || within (0x0483, 0x0489) || within (0x0591, 0x05bd) || within (0x0610, 0x061a)
            || within (0x064b, 0x065f) || within (0x1ab0, 0x1aff) || within (0x1dc0, 0x1dff) || within (0x200b, 0x200f)
            || within (0x20d0, 0x20ff) || within (0xfe00, 0xfe0f) || within (0xfe20, 0xfe2f) || c == 0xfeff
            || within (0xe0100, 0xe01ef))
            return 0;

        // East Asian wide and full-width characters, and emoji.
        if (within (0x1100, 0x115f) || within (0x2e80, 0x303e) || within (0x3041, 0x33ff) || within (0x3400, 0x4dbf)
            || within (0x4e00, 0x9fff) || within (0xa000, 0xa4cf) || within (0xac00, 0xd7a3) || within (0xf900, 0xfaff)
            || within (0xfe30, 0xfe4f) || within (0xff00, 0xff60) || within (0xffe0, 0xffe6) || within (0x1f300, 0x1f64f)
            || within (0x1f900, 0x1f9ff) || within (0x20000, 0x3fffd))
            return 2;

        // Control characters land here too, so a raw newline counts one column though its escape
        // takes two; measure text after escaping it.
        return 1;
    }
}

// The backslash is doubled so that a name holding a real backslash and "n" stays distinct from one
// holding a newline. Control characters are padded to two hex digits: 0x07 gives "\x07".
juce::String TerminalText::escaped (const juce::String& text)
{
    juce::String result;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '\n')
            result << "\\n";
        else if (c == '\r')
            result << "\\r";
        else if (c == '\t')
            result << "\\t";
        else if (c == '\\')
            result << "\\\\";
        // A byte of a name that is not UTF-8 shows as itself, as a control character does.
        else if (SystemPath::isKeptByte (c))
            result << "\\x" << juce::String::toHexString (static_cast<int> (c - 0xdc00));
        else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
            result << "\\x" << juce::String::toHexString (static_cast<int> (c)).paddedLeft ('0', 2);
        else
            result << juce::String::charToString (c);
    }

    return result;
}

int TerminalText::width (const juce::String& text)
{
    auto columns = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        columns += columnsOf (p.getAndAdvance());

    return columns;
}

juce::String TerminalText::cell (const juce::String& text, int columns)
{
    const auto shown = escaped (text);

    if (width (shown) <= columns)
        return shown + juce::String::repeatedString (" ", columns - width (shown));

    // Cut where one column is left for the "~", keeping marks with their letter.
    juce::String cut;
    auto used = 0;

    for (auto p = shown.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = *p;
        const auto w = columnsOf (c);

        // A zero-width mark adds nothing, so it still passes once the row is full.
        if (used + w > columns - 1)
            break;

        cut << juce::String::charToString (c);
        used += w;
        ++p;
    }

    cut << "~";
    // A wide character that did not fit leaves a gap: three wide characters in 4 columns keep one
    // (2), then "~" (1), then 4 - 2 - 1 = 1 space.
    return cut + juce::String::repeatedString (" ", columns - used - 1);
}
