#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One parameter setting of a plug-in under test, by the parameter's name. */
struct PeerSetting
{
    enum class Kind
    {
        plain,      ///< a value in the parameter's own units, found through its text
        normalised, ///< a 0..1 value (switches)
        choice      ///< the step whose text contains `text`
    };

    juce::String name;
    Kind kind = Kind::plain;
    float number = 0.0f;
    juce::String text;
};

/** A plug-in the bench loads, and how it is set. */
struct PeerSubject
{
    juce::String label;
    juce::String format;       ///< "VST3", "LV2" or "LADSPA"
    juce::String identifier;   ///< bundle folder, LV2 URI or LADSPA library
    juce::String nameContains; ///< picks one plug-in of a library holding several
    std::vector<PeerSetting> settings;
    bool isPeer = false;       ///< counts towards the fastest peer
    bool isOurs = false;       ///< compared against the fastest peer
    bool required = false;     ///< a load failure is an error, not a missing peer
};

/** The floor first, then our plug-in in its settings, then the peers. */
std::vector<PeerSubject> peerSubjects();
