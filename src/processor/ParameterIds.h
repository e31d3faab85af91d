/*
 * Turns the text of each table row into one shared juce::String per parameter, so code that needs
 * a JUCE string need not build one from the literal each time.
 */
#pragma once

#include "processor/ParameterTable.h"

#include <juce_core/juce_core.h>

/** The parameter identifiers as strings, from the parameter table. They are
    saved in users' projects and become the VST3 parameter IDs (by hash). */
namespace ParameterIds
{
    /* The table is constexpr, so it is ready before these strings are constructed at start-up. */
    inline const juce::String threshold   { Parameters::row (Parameters::threshold).id };
    inline const juce::String ratio       { Parameters::row (Parameters::ratio).id };
    inline const juce::String attack      { Parameters::row (Parameters::attack).id };
    inline const juce::String release     { Parameters::row (Parameters::release).id };
    inline const juce::String autoRelease { Parameters::row (Parameters::autoRelease).id };
    inline const juce::String knee        { Parameters::row (Parameters::knee).id };
    inline const juce::String makeup      { Parameters::row (Parameters::makeup).id };
    inline const juce::String autoMakeup  { Parameters::row (Parameters::autoMakeup).id };
    inline const juce::String mix         { Parameters::row (Parameters::mix).id };
    /* The row is found by position, not by matching text: scHp is 9 in Index, so this reads
       table[9].id. Swapping two table rows without swapping their Index entries would still
       compile, but exchange their strings. */
    inline const juce::String scHp        { Parameters::row (Parameters::scHp).id };
    inline const juce::String link        { Parameters::row (Parameters::link).id };
    inline const juce::String rms         { Parameters::row (Parameters::rms).id };
    inline const juce::String outputTrim  { Parameters::row (Parameters::outputTrim).id };
    inline const juce::String bypass      { Parameters::row (Parameters::bypass).id };
    inline const juce::String keyInput    { Parameters::row (Parameters::keyInput).id };
    /* A new table row gets no string by itself; it needs its own line here. */
    inline const juce::String lookahead   { Parameters::row (Parameters::lookahead).id };
}
