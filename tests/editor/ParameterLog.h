#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

/** What a parameter hears on the message thread, as a host would: '[' and ']' for
    gesture begin and end, 'v' for each value sent to it. */
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    explicit ParameterLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { text += 'v'; }
    void parameterGestureChanged (int, bool starting) override { text += starting ? '[' : ']'; }

    juce::AudioProcessorParameter& parameter;
    std::string text;
};
