#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** Every parameter's value now, and a step away from it that automation moves it
    to and back: switches flip, the rest move 1 % of their range. */
struct AutomationSteps
{
    std::vector<float> held, moved;

    explicit AutomationSteps (const juce::AudioProcessor& processor)
    {
        for (auto* p : processor.getParameters())
        {
            held.push_back (p->getValue());
            const auto step = p->getNumSteps() == 2 ? 1.0f : 0.01f;
            moved.push_back (held.back() + step <= 1.0f ? held.back() + step : held.back() - step);
        }
    }
};
