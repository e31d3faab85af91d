#pragma once

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <array>
#include <vector>

/** Calls a loaded VST3 component's IAudioProcessor::process directly, the way a
    real-time host thread does, with everything preallocated: so whatever is
    seen on the audio thread during process() is the plug-in's own doing. */
// COM-style interfaces have no virtual destructor: objects are released, not deleted.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

class RawProcessCall
{
public:
    /** The instance must have been prepared by its host (active and processing), with
        numKeyChannels on its side-chain bus (none while the bus is off). */
    RawProcessCall (juce::AudioPluginInstance& instance, int numChannels, int maxBlockSize, int numKeyChannels = 0)
        : channels (numChannels), keyChannels (numKeyChannels)
    {
        struct FindComponent : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { found = client.getIComponentPtr(); }
            void* found = nullptr;
        } visitor;

        instance.getExtensions (visitor);
        auto* component = static_cast<Steinberg::Vst::IComponent*> (visitor.found);
        if (component != nullptr)
            component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));

        for (int c = 0; c < channels; ++c)
        {
            inputs[(size_t) c].assign ((size_t) maxBlockSize, 0.0f);
            outputs[(size_t) c].assign ((size_t) maxBlockSize, 0.0f);
            inPointers[(size_t) c] = inputs[(size_t) c].data();
            outPointers[(size_t) c] = outputs[(size_t) c].data();
        }

        for (int c = 0; c < keyChannels; ++c)
        {
            keys[(size_t) c].assign ((size_t) maxBlockSize, 0.0f);
            keyPointers[(size_t) c] = keys[(size_t) c].data();
        }
    }

    ~RawProcessCall()
    {
        if (processor != nullptr)
            processor->release();
    }

    bool isValid() const noexcept { return processor != nullptr; }

    /** Queues a parameter change (normalised) for the next process() call. */
    void setParameter (Steinberg::Vst::ParamID id, double normalised) noexcept
    {
        if (changes.used < (int) changes.queues.size())
            changes.queues[(size_t) changes.used++].set (id, normalised);
    }

    float* input (int channel) noexcept { return inPointers[(size_t) channel]; }
    float* key (int channel) noexcept { return keyPointers[(size_t) channel]; }
    const float* output (int channel) const noexcept { return outPointers[(size_t) channel]; }

    /** One block through the plug-in. Allocation- and lock-free on this side. */
    Steinberg::tresult process (int numSamples) noexcept
    {
        // Every input bus, as hosts pass them: the side-chain with no channels while it is off.
        std::array<Steinberg::Vst::AudioBusBuffers, 2> in {};
        Steinberg::Vst::AudioBusBuffers out {};
        in[0].numChannels = channels;
        in[0].channelBuffers32 = inPointers.data();
        in[1].numChannels = keyChannels;
        in[1].channelBuffers32 = keyPointers.data();
        out.numChannels = channels;
        out.channelBuffers32 = outPointers.data();

        Steinberg::Vst::ProcessData data;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = in.data();
        data.outputs = &out;
        data.inputParameterChanges = &changes;

        const auto result = processor->process (data);
        changes.used = 0;
        return result;
    }

private:
    struct Queue : public Steinberg::Vst::IParamValueQueue
    {
        void set (Steinberg::Vst::ParamID newId, double v) noexcept { id = newId; value = v; }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& v) override
        {
            if (index != 0)
                return Steinberg::kResultFalse;
            offset = 0;
            v = value;
            return Steinberg::kResultOk;
        }
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override { return Steinberg::kResultFalse; }

        Steinberg::Vst::ParamID id = 0;
        double value = 0.0;
    };

    struct Changes : public Steinberg::Vst::IParameterChanges
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
        {
            return index >= 0 && index < used ? &queues[(size_t) index] : nullptr;
        }
        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32& index) override
        {
            index = -1;
            return nullptr;
        }

        std::array<Queue, 16> queues;
        int used = 0;
    };

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    int channels, keyChannels;
    std::array<std::vector<float>, 2> inputs, outputs, keys;
    std::array<float*, 2> inPointers {}, outPointers {}, keyPointers {};
    Changes changes;
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
