#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct LilvStateImpl; // lilv's LilvState

/** A small LV2 host on Debian's own LV2 host library (lilv): it loads one
    bundle into a private world, the way a DAW finds a plug-in by its URI, and
    runs instances with the features an LV2 host hands every plug-in (URID map,
    options with the block length, bounded block length). No framework code:
    what the plug-in sees here is what any lilv-based host gives it. */
class Lv2Host
{
public:
    /** Loads the bundle folder (".../Name.lv2") and looks the plug-in up by URI. */
    Lv2Host (const std::string& bundleFolder, const std::string& pluginUri);
    ~Lv2Host();

    Lv2Host (const Lv2Host&) = delete;
    Lv2Host& operator= (const Lv2Host&) = delete;

    /** True when the world holds a plug-in with the URI and lilv verifies its data. */
    bool found() const noexcept;

    /** The plug-in's doap:name. */
    std::string name() const;

    int numAudioInputs() const;
    int numAudioOutputs() const;

    /** A parameter as the bundle's Turtle declares it (lv2:Parameter). */
    struct ParameterInfo
    {
        std::string label;
        float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
        /** The units:unit, as a URI for the standard units; empty for none or a unit of its own. */
        std::string unit;
        /** The unit's units:symbol where the bundle itself defines the unit. */
        std::string unitSymbol;
    };

    /** The declaration of <pluginUri:id>, if the bundle has one. */
    std::optional<ParameterInfo> parameter (const std::string& id) const;

    /** A preset (pset:Preset) the bundle offers for the plug-in. */
    struct Preset
    {
        std::string uri, label;
    };

    /** Every preset, in the order lilv lists them. */
    std::vector<Preset> presets() const;

    /** One running plug-in. All calls on one thread at a time; run() and
        setParameter() never allocate or lock on the host's side. */
    class Instance
    {
    public:
        ~Instance();

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        void activate();
        void deactivate();

        /** Queues a patch:Set of the parameter, in its own units, for the next run(). */
        bool setParameter (const std::string& id, float value) noexcept;

        /** Queues a patch:Get for the next run(): of the parameter with this ID,
            or of every parameter when the ID is empty, as hosts ask after
            inserting a plug-in, restoring its state or loading a preset. */
        bool requestParameters (const std::string& id = {}) noexcept;

        /** A value the plug-in reported on its output port (a patch:Set). */
        struct Report
        {
            /** The parameter's ID, or the property's whole URI if it is not a parameter. */
            std::string id;
            float value = 0.0f;
        };

        /** The patch:Set messages of the last run(), in the order written. */
        std::vector<Report> reportedParameters() const;

        /** What the plug-in wrote to its latency port in the last run(). */
        int latency() const noexcept { return static_cast<int> (latencyValue); }

        /** The host's "enabled" port: 0 bypasses the plug-in. */
        void setEnabled (bool enabled) noexcept { enabledValue = enabled ? 1.0f : 0.0f; }

        float* input (int channel) noexcept { return inputs[(std::size_t) channel].data(); }
        const float* output (int channel) const noexcept { return outputs[(std::size_t) channel].data(); }

        /** Processes numSamples (at most the block size given at instantiation). */
        void run (int numSamples) noexcept;

        /** The plug-in's state, saved through its state interface, as Turtle. */
        std::string saveState();

        /** Restores a state saved by saveState(); false if it does not parse. */
        bool restoreState (const std::string& turtle);

        /** Applies a preset of the bundle by its URI, as a host's preset menu
            does (lilv's state restore); false if the world has no such state. */
        bool applyPreset (const std::string& presetUri);

    private:
        friend class Lv2Host;
        Instance (Lv2Host& owner, double sampleRate, int maxBlockSize);
        void startSequence() noexcept;
        /** Hands the state to the plug-in and frees it; false for none. */
        bool restore (LilvStateImpl* state);

        Lv2Host& host;
        struct Impl;
        std::unique_ptr<Impl> impl;
        std::vector<std::vector<float>> inputs, outputs;
        float latencyValue = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
    };

    /** A new instance, or nullptr when the plug-in refuses to instantiate. */
    std::unique_ptr<Instance> instantiate (double sampleRate, int maxBlockSize);

private:
    struct World;
    std::unique_ptr<World> world;
    std::string uri;
};
