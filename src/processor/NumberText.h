#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A whole-text decimal number ("-24", "+3", "1e2", surrounding spaces
    allowed), or nothing for other text, NaN and infinities. Independent of the
    locale, and safe with any length of exponent: for state files and command
    lines alike. */
std::optional<double> parseFiniteNumber (const juce::String& text);
