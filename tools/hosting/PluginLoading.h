#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** Loading a plug-in the way a host does: the plug-in types a file holds, the
    one wanted, an instance at a sample rate and block size. Header only: the
    renderer, the tests and the peer benchmark each build their own hosting
    copy of the framework, which the shipped plug-in does not carry. */
namespace PluginLoading
{
    /** Every type a plug-in file (or identifier) holds, and the first one `wanted` takes. */
    struct Found
    {
        juce::OwnedArray<juce::PluginDescription> types;
        const juce::PluginDescription* chosen = nullptr;
    };

    inline Found find (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                       const std::function<bool (const juce::PluginDescription&)>& wanted)
    {
        Found found;
        format.findAllTypesForFile (found.types, fileOrIdentifier);

        for (const auto* type : found.types)
        {
            if (! wanted || wanted (*type))
            {
                found.chosen = type;
                break;
            }
        }

        return found;
    }

    /** The plug-in's own buses with the main input and output carrying `main`
        and every further input (the key) carrying `key`: a layout a host offers. */
    inline juce::AudioProcessor::BusesLayout layoutWith (const juce::AudioProcessor& plugin, const juce::AudioChannelSet& main,
                                                         const juce::AudioChannelSet& key = juce::AudioChannelSet::disabled())
    {
        auto layout = plugin.getBusesLayout();

        for (int i = 0; i < layout.inputBuses.size(); ++i)
            layout.inputBuses.getReference (i) = i == 0 ? main : key;

        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = main;

        return layout;
    }

    /** An instance of the type, or null with the format's reason in `error`. */
    inline std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format,
                                                                   const juce::PluginDescription& type,
                                                                   double sampleRate, int blockSize, juce::String& error)
    {
        return format.createInstanceFromDescription (type, sampleRate, blockSize, error);
    }
}
