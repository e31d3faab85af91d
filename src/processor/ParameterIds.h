#pragma once

#include <juce_core/juce_core.h>

/** The fourteen parameter identifiers. They are saved in users' projects and
    become the VST3 parameter IDs (by hash): never rename them. */
namespace ParameterIds
{
    inline const juce::String threshold   { "threshold" };
    inline const juce::String ratio       { "ratio" };
    inline const juce::String attack      { "attack" };
    inline const juce::String release     { "release" };
    inline const juce::String autoRelease { "autoRelease" };
    inline const juce::String knee        { "knee" };
    inline const juce::String makeup      { "makeup" };
    inline const juce::String autoMakeup  { "autoMakeup" };
    inline const juce::String mix         { "mix" };
    inline const juce::String scHp        { "scHp" };
    inline const juce::String link        { "link" };
    inline const juce::String rms         { "rms" };
    inline const juce::String outputTrim  { "outputTrim" };
    inline const juce::String bypass      { "bypass" };
}
