#pragma once

#include "PluginLoading.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Loads the built .vst3 bundle through JUCE's own VST3 host, as a DAW would. */
namespace HostedPlugin
{
    /** The bundle folder ("Ostrawerk Tavik.vst3") of the build tree. */
    inline juce::File bundle()
    {
        // The module binary sits at <bundle>/Contents/<arch>-linux/<name>.so.
        return juce::File (TAVIK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    inline juce::PluginDescription describe()
    {
        juce::VST3PluginFormat format;
        const auto found = PluginLoading::find (format, bundle().getFullPathName(), {});
        return found.chosen != nullptr ? *found.chosen : juce::PluginDescription();
    }

    inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        return PluginLoading::instantiate (format, describe(), sampleRate, blockSize, error);
    }

    /** Finds a hosted parameter by its displayed name. */
    inline juce::AudioProcessorParameter* parameter (juce::AudioProcessor& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    }
}
