/*
 * Accepts trimmed text only when std::from_chars reads it to the last byte.
 */
#include "processor/NumberText.h"

#include <charconv>
#include <cmath>

std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto* begin = trimmed.toRawUTF8();
    const auto* end = begin + trimmed.getNumBytesAsUTF8();

    // The next character is checked so that "+-3" keeps its plus and fails.
    if (end - begin > 1 && *begin == '+' && (juce::CharacterFunctions::isDigit (begin[1]) || begin[1] == '.'))
        ++begin; // from_chars takes no plus sign
    double value = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, value);

    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
