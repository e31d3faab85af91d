#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The bus layouts a host may offer the plug-in, and whether it takes each:
    main buses mono or stereo, the same in and out, and the side-chain key off,
    mono or stereo. The in-process and the hosted tests both go through them. */
namespace BusLayoutCases
{
    struct Case
    {
        juce::AudioChannelSet in, out, key;
        bool accepted;
    };

    inline std::vector<Case> all()
    {
        using Set = juce::AudioChannelSet;
        return {
            { Set::mono(), Set::mono(), Set::disabled(), true },
            { Set::stereo(), Set::stereo(), Set::disabled(), true },
            { Set::mono(), Set::mono(), Set::mono(), true },
            { Set::mono(), Set::mono(), Set::stereo(), true },
            { Set::stereo(), Set::stereo(), Set::mono(), true },
            { Set::stereo(), Set::stereo(), Set::stereo(), true },
            { Set::mono(), Set::stereo(), Set::disabled(), false },
            { Set::stereo(), Set::mono(), Set::disabled(), false },
            { Set::stereo(), Set::mono(), Set::stereo(), false },
            { Set::createLCR(), Set::createLCR(), Set::disabled(), false },
            { Set::quadraphonic(), Set::quadraphonic(), Set::stereo(), false },
            { Set::stereo(), Set::stereo(), Set::createLCR(), false },
            { Set::stereo(), Set::stereo(), Set::quadraphonic(), false },
            { Set::mono(), Set::mono(), Set::quadraphonic(), false },
        };
    }

    inline juce::String describe (const Case& c)
    {
        return c.in.getDescription() + " -> " + c.out.getDescription() + ", key " + c.key.getDescription();
    }
}
