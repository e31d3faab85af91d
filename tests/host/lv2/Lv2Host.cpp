/*
 * Loads one LV2 bundle through lilv, answers questions about the plug-in's ports, parameters and
 * presets, and runs instances of it. The host's World holds the lilv data and the URI-to-number
 * table, and instances keep a reference to the host, so it must outlive them. Parameter changes
 * and requests are queued as events in an input atom buffer, delivered by the next run(), and
 * answers are read back from the output buffer afterwards. State and presets go through lilv as
 * well, using the same URI table and the same control values the ports are connected to.
 */
#include "host/lv2/Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace
{
    /** Owns one lilv node. */
    struct Node
    {
        // Takes ownership, so pass only nodes the caller must free, not ones lilv lends out. A
        // null node is accepted; code that may get one tests `node` before reading it.
        Node (LilvNode* n) : node (n) {}
        ~Node() { lilv_node_free (node); }
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;
        operator const LilvNode*() const noexcept { return node; }
        LilvNode* node;
    };

    constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
    constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

    // Larger than the rsz:minimumSize the plug-in asks for.
    constexpr std::size_t atomBufferBytes = 32768;
}

// The map and unmap structs below hold `this`, so a World must stay at one address for as long as
// a plug-in may call them.
struct Lv2Host::World
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;

    // URIDs are indices into `uris` plus one; a deque keeps every string where it is.
    std::mutex mapLock;
    std::deque<std::string> uris;
    std::unordered_map<std::string, LV2_URID> ids;
    LV2_URID_Map map { this, mapUri };
    LV2_URID_Unmap unmap { this, unmapUri };

    // Plug-in pointers handed out by lilv belong to the world, so `plugin` dies here and is not
    // freed separately.
    ~World() { lilv_world_free (world); }

    LV2_URID urid (const char* uri)
    {
        // Plug-ins receive this table as a feature and may call it from their own threads.
        const std::lock_guard<std::mutex> lock (mapLock);
        // The candidate ID is worked out before the string is stored: with two URIs held, a new
        // one gets 3 and lands in uris[2]. For a known URI the candidate is dropped and the first
        // ID is returned. IDs start at 1, which leaves 0 free to mean "none".
        const auto [it, added] = ids.emplace (uri, (LV2_URID) uris.size() + 1);
        if (added)
            uris.emplace_back (uri);
        return it->second;
    }

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<World*> (handle)->urid (uri);
    }

    static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        auto& self = *static_cast<World*> (handle);
        const std::lock_guard<std::mutex> lock (self.mapLock);
        // ID 0 and IDs not yet given out yield null. The returned pointer remains usable after the
        // lock is released, because strings are only appended and none is erased or changed.
        return id >= 1 && id <= self.uris.size() ? self.uris[id - 1].c_str() : nullptr;
    }

    // Node cannot be copied, so this relies on C++17 building the returned object directly in the
    // caller's variable.
    Node uriNode (const char* uri) const { return Node (lilv_new_uri (world, uri)); }
};

Lv2Host::Lv2Host (const std::string& bundleFolder, const std::string& pluginUri)
    : world (std::make_unique<World>()), uri (pluginUri)
{
    auto path = bundleFolder;
    // A bundle URI has to end in a slash, or relative file names in its manifest would resolve
    // against the parent folder: "/tmp/a.lv2" becomes "/tmp/a.lv2/".
    if (path.empty() || path.back() != '/')
        path += '/';

    const Node bundle (lilv_new_file_uri (world->world, nullptr, path.c_str()));
    lilv_world_load_bundle (world->world, bundle);

    const auto wanted = world->uriNode (uri.c_str());
    // The pointer is borrowed from the world and is null if the loaded bundle does not describe
    // this URI. A plug-in that then fails lilv's verification is also treated as not found.
    world->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world->world), wanted);

    // lilv reads the plug-in's own data file on first use; the queries below ask the world directly.
    if (world->plugin != nullptr && ! lilv_plugin_verify (world->plugin))
        world->plugin = nullptr;
}

Lv2Host::~Lv2Host() = default;

bool Lv2Host::found() const noexcept { return world->plugin != nullptr; }

std::string Lv2Host::name() const
{
    if (! found())
        return {};
    const Node n (lilv_plugin_get_name (world->plugin));
    return n.node != nullptr ? lilv_node_as_string (n) : "";
}

int Lv2Host::numAudioInputs() const
{
    const auto audio = world->uriNode (LV2_CORE__AudioPort), in = world->uriNode (LV2_CORE__InputPort);
    // Counts ports that belong to both classes. The casts are required: the function is variadic,
    // so Node's implicit conversion would not apply, and the final null ends the list.
    return found() ? (int) lilv_plugin_get_num_ports_of_class (world->plugin, (const LilvNode*) audio, (const LilvNode*) in, nullptr) : 0;
}

int Lv2Host::numAudioOutputs() const
{
    const auto audio = world->uriNode (LV2_CORE__AudioPort), out = world->uriNode (LV2_CORE__OutputPort);
    return found() ? (int) lilv_plugin_get_num_ports_of_class (world->plugin, (const LilvNode*) audio, (const LilvNode*) out, nullptr) : 0;
}

// Looks up the subject "<plug-in URI>:<id>", so plug-in "urn:x" and id "gain" give "urn:x:gain".
// Type, label, minimum, maximum and default must be present, otherwise there is no result; the
// unit is optional.
std::optional<Lv2Host::ParameterInfo> Lv2Host::parameter (const std::string& id) const
{
    auto* w = world->world;
    const auto subject = world->uriNode ((uri + ":" + id).c_str());

    if (! lilv_world_ask (w, subject, world->uriNode (rdfType), world->uriNode (LV2_CORE_PREFIX "Parameter")))
        return std::nullopt;

    // Integers are accepted too, since Turtle reads a bound written as 0 as an integer and not as
    // a decimal. On failure `into` is left untouched.
    const auto number = [&] (const char* predicate, float& into)
    {
        const Node value (lilv_world_get (w, subject, world->uriNode (predicate), nullptr));
        if (value.node == nullptr || ! (lilv_node_is_float (value) || lilv_node_is_int (value)))
            return false;
        into = lilv_node_as_float (value);
        return true;
    };

    ParameterInfo info;
    const Node label (lilv_world_get (w, subject, world->uriNode (rdfsLabel), nullptr));
    if (label.node == nullptr || ! number (LV2_CORE__minimum, info.minimum)
        || ! number (LV2_CORE__maximum, info.maximum) || ! number (LV2_CORE__default, info.defaultValue))
        return std::nullopt;

    info.label = lilv_node_as_string (label);

    const Node unit (lilv_world_get (w, subject, world->uriNode (LV2_UNITS__unit), nullptr));
    if (unit.node != nullptr)
    {
        // A unit may be described inline by a blank node, which has no URI but can still carry a
        // symbol. For a unit given by URI, the symbol is found only if that unit's description is
        // loaded in this world.
        if (lilv_node_is_uri (unit))
            info.unit = lilv_node_as_uri (unit);
        const Node symbol (lilv_world_get (w, unit, world->uriNode (LV2_UNITS__symbol), nullptr));
        if (symbol.node != nullptr)
            info.unitSymbol = lilv_node_as_string (symbol);
    }
    return info;
}

std::vector<Lv2Host::Preset> Lv2Host::presets() const
{
    std::vector<Preset> result;

    if (! found())
        return result;

    auto* w = world->world;
    const auto presetClass = world->uriNode (LV2_PRESETS__Preset);
    auto* related = lilv_plugin_get_related (world->plugin, presetClass);

    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        // A manifest usually just points to the preset's own file, so that file is loaded before
        // the label is asked for. It also puts the preset's contents into the world, where
        // applyPreset() looks for them.
        lilv_world_load_resource (w, preset);
        const Node label (lilv_world_get (w, preset, world->uriNode (rdfsLabel), nullptr));
        result.push_back ({ lilv_node_as_uri (preset), label.node != nullptr ? lilv_node_as_string (label) : "" });
    }

    lilv_nodes_free (related);
    return result;
}

//==============================================================================
struct Lv2Host::Instance::Impl
{
    LilvInstance* instance = nullptr;
    int32_t blockLength = 0;
    float sampleRateValue = 0.0f;

    // The entries point at blockLength and sampleRateValue above instead of copying them, so those
    // fields must outlive the plug-in instance. The fifth entry is the terminator.
    LV2_Options_Option options[5] {};
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    const LV2_Feature* features[5] {};

    // 64-bit words: atoms must be 8-byte aligned.
    std::vector<uint64_t> atomsIn, atomsOut;
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
    LV2_URID patchSet = 0, patchGet = 0, patchProperty = 0, patchValue = 0;
    LV2_URID atomChunk = 0, atomFloat = 0, atomObject = 0, atomSequence = 0, atomUrid = 0;

    /** The plug-in's patch:writable parameters, by ID, mapped before any run(). */
    std::vector<std::pair<std::string, LV2_URID>> parameters;
    /** Input control ports by symbol (for state), and storage for ones we do not drive. */
    std::vector<std::pair<std::string, float*>> controlInputs;
    // A deque keeps its elements in place as more are appended, so ports already connected to
    // earlier values stay valid.
    std::deque<float> otherControls;
};

// Needs a host whose plug-in was found. If the plug-in cannot be created, the constructor returns
// early with a null `instance`, which instantiate() checks before handing the object out.
Lv2Host::Instance::Instance (Lv2Host& owner, double sampleRate, int maxBlockSize)
    : host (owner), impl (std::make_unique<Impl>())
{
    auto& w = *host.world;
    auto& d = *impl;

    d.blockLength = maxBlockSize;
    d.sampleRateValue = (float) sampleRate;
    const auto intType = w.urid (LV2_ATOM__Int);
    // The maximum, minimum and nominal lengths share one integer, so with maxBlockSize 512 the
    // plug-in reads 512 for each of the three.
    d.options[0] = { LV2_OPTIONS_INSTANCE, 0, w.urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &d.blockLength };
    d.options[1] = { LV2_OPTIONS_INSTANCE, 0, w.urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &d.blockLength };
    d.options[2] = { LV2_OPTIONS_INSTANCE, 0, w.urid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &d.blockLength };
    d.options[3] = { LV2_OPTIONS_INSTANCE, 0, w.urid (LV2_PARAMETERS__sampleRate), sizeof (float), w.urid (LV2_ATOM__Float), &d.sampleRateValue };
    d.options[4] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

    d.mapFeature = { LV2_URID__map, &w.map };
    d.unmapFeature = { LV2_URID__unmap, &w.unmap };
    d.optionsFeature = { LV2_OPTIONS__options, d.options };
    // This feature carries no data; its presence in the list is the whole message.
    d.boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    d.features[0] = &d.mapFeature;
    d.features[1] = &d.unmapFeature;
    d.features[2] = &d.optionsFeature;
    d.features[3] = &d.boundedFeature;
    d.features[4] = nullptr;

    d.patchSet = w.urid (LV2_PATCH__Set);
    d.patchGet = w.urid (LV2_PATCH__Get);
    d.patchProperty = w.urid (LV2_PATCH__property);
    d.patchValue = w.urid (LV2_PATCH__value);
    d.atomChunk = w.urid (LV2_ATOM__Chunk);
    d.atomFloat = w.urid (LV2_ATOM__Float);
    d.atomObject = w.urid (LV2_ATOM__Object);
    d.atomSequence = w.urid (LV2_ATOM__Sequence);
    d.atomUrid = w.urid (LV2_ATOM__URID);
    lv2_atom_forge_init (&d.forge, &w.map);

    // Only writable parameters under the plug-in's own prefix are kept, and under their short ID:
    // "urn:x:gain" is stored as "gain". This is the reverse of how parameter() builds its subject.
    const auto prefix = host.uri + ":";
    auto* writable = lilv_plugin_get_value (w.plugin, w.uriNode (LV2_PATCH__writable));
    LILV_FOREACH (nodes, i, writable)
    {
        const std::string parameterUri = lilv_node_as_uri (lilv_nodes_get (writable, i));
        if (parameterUri.rfind (prefix, 0) == 0)
            d.parameters.emplace_back (parameterUri.substr (prefix.size()), w.urid (parameterUri.c_str()));
    }
    lilv_nodes_free (writable);

    // Options and features must be complete by now, because the plug-in may read them while it is
    // being created.
    d.instance = lilv_plugin_instantiate (w.plugin, sampleRate, d.features);
    if (d.instance == nullptr)
        return;

    // 32768 bytes make 4096 words of 8 bytes.
    d.atomsIn.assign (atomBufferBytes / sizeof (uint64_t), 0);
    d.atomsOut.assign (atomBufferBytes / sizeof (uint64_t), 0);

    const auto audio = w.uriNode (LV2_CORE__AudioPort), control = w.uriNode (LV2_CORE__ControlPort);
    const auto atom = w.uriNode (LV2_ATOM__AtomPort), input = w.uriNode (LV2_CORE__InputPort);
    const auto designation = w.uriNode (LV2_CORE__designation);
    const auto enabled = w.uriNode (LV2_CORE_PREFIX "enabled"), freeWheeling = w.uriNode (LV2_CORE__freeWheeling);
    const auto numPorts = lilv_plugin_get_num_ports (w.plugin);
    std::vector<float> defaults (numPorts, 0.0f);
    // lilv writes NaN for a port without a default, which is why the values are tested before use
    // below.
    lilv_plugin_get_port_ranges_float (w.plugin, nullptr, nullptr, defaults.data());

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (w.plugin, index);
        const bool isInput = lilv_port_is_a (w.plugin, port, input);
        void* buffer = nullptr;

        if (lilv_port_is_a (w.plugin, port, audio))
        {
            auto& list = isInput ? inputs : outputs;
            list.emplace_back ((std::size_t) maxBlockSize, 0.0f);
            // The port keeps this raw pointer, so a channel must not be resized or replaced while
            // the instance is alive; change its samples in place.
            buffer = list.back().data();
        }
        else if (lilv_port_is_a (w.plugin, port, atom))
        {
            // There is one buffer per direction, so atom ports of the same direction would share
            // it.
            buffer = isInput ? d.atomsIn.data() : d.atomsOut.data();
        }
        else if (lilv_port_is_a (w.plugin, port, control))
        {
            const Node role (lilv_port_get (w.plugin, port, designation));
            float* value = nullptr;

            // Ports designated as enabled or free-wheeling are tied to members of the instance.
            // Other control outputs write to latencyValue, and other inputs get a float of their
            // own, starting at the default, or at 0 if there is none.
            if (role.node != nullptr && lilv_node_equals (role, enabled))
                value = &enabledValue;
            else if (role.node != nullptr && lilv_node_equals (role, freeWheeling))
                value = &freeWheelingValue;
            else if (! isInput)
                value = &latencyValue;
            else
                value = &d.otherControls.emplace_back (std::isnan (defaults[index]) ? 0.0f : defaults[index]);

            // Only inputs are listed, as these are the values that saving a state reads and
            // restoring one writes.
            if (isInput)
                d.controlInputs.emplace_back (lilv_node_as_string (lilv_port_get_symbol (w.plugin, port)), value);
            buffer = value;
        }

        // A port that matched none of the three kinds is connected to null.
        lilv_instance_connect_port (d.instance, index, buffer);
    }

    // Opens the first sequence, so parameters can be set before the first run().
    startSequence();
}

Lv2Host::Instance::~Instance()
{
    // The pointer is null when creation failed, yet the destructor still runs then. Freeing here,
    // in the body, comes before `impl` releases the buffers and options the plug-in points to.
    if (impl->instance != nullptr)
        lilv_instance_free (impl->instance);
}

// Call this before the first run(), as LV2 requires, and deactivate() after the last.
void Lv2Host::Instance::activate() { lilv_instance_activate (impl->instance); }
void Lv2Host::Instance::deactivate() { lilv_instance_deactivate (impl->instance); }

// Rewinds the forge and writes the header of an empty sequence, dropping events queued so far. The
// frame is deliberately never popped: while it is open, the forge adds the size of whatever is
// written to the header, so the buffer always reads as a sequence of the right length.
void Lv2Host::Instance::startSequence() noexcept
{
    auto& d = *impl;
    lv2_atom_forge_set_buffer (&d.forge, reinterpret_cast<uint8_t*> (d.atomsIn.data()), atomBufferBytes);
    lv2_atom_forge_sequence_head (&d.forge, &d.sequenceFrame, 0);
}

// Queues a patch:Set event at frame 0 for the next run(). Repeated calls append in order, so
// several changes can go into one block. An unknown ID or a full buffer gives false, and the value
// is not checked against the parameter's range. One event takes 72 bytes, so about 454 fit after
// the 16-byte header.
bool Lv2Host::Instance::setParameter (const std::string& id, float value) noexcept
{
    auto& d = *impl;

    for (const auto& [name, urid] : d.parameters)
    {
        if (name != id)
            continue;

        LV2_Atom_Forge_Frame object;
        if (lv2_atom_forge_frame_time (&d.forge, 0) == 0 || lv2_atom_forge_object (&d.forge, &object, 0, d.patchSet) == 0)
            return false;
        lv2_atom_forge_key (&d.forge, d.patchProperty);
        lv2_atom_forge_urid (&d.forge, urid);
        lv2_atom_forge_key (&d.forge, d.patchValue);
        // Testing this last write is enough: it needs 12 bytes, at least as much as any of the
        // three before it, so it cannot succeed where one of them ran out of room.
        const auto written = lv2_atom_forge_float (&d.forge, value);
        // Closes the object; otherwise the next event would be counted as part of this one.
        lv2_atom_forge_pop (&d.forge, &object);
        return written != 0;
    }

    return false;
}

// Queues a patch:Get event for the next run(); replies then show up in reportedParameters(). An
// empty ID leaves the property out, so the request names no single parameter. An unknown ID
// returns false before anything is written.
bool Lv2Host::Instance::requestParameters (const std::string& id) noexcept
{
    auto& d = *impl;
    LV2_URID property = 0;

    if (! id.empty())
    {
        const auto found = std::find_if (d.parameters.begin(), d.parameters.end(), [&] (const auto& p) { return p.first == id; });
        if (found == d.parameters.end())
            return false;
        property = found->second;
    }

    LV2_Atom_Forge_Frame object;
    if (lv2_atom_forge_frame_time (&d.forge, 0) == 0 || lv2_atom_forge_object (&d.forge, &object, 0, d.patchGet) == 0)
        return false;
    auto written = true;
    if (property != 0)
        written = lv2_atom_forge_key (&d.forge, d.patchProperty) != 0 && lv2_atom_forge_urid (&d.forge, property) != 0;
    lv2_atom_forge_pop (&d.forge, &object);
    return written;
}

// Reads what the last run() left in the output buffer, so call it before the next run() overwrites
// it. Reports keep the plug-in's order, and a parameter sent twice appears twice.
std::vector<Lv2Host::Instance::Report> Lv2Host::Instance::reportedParameters() const
{
    const auto& d = *impl;
    const auto& w = *host.world;
    std::vector<Report> reports;

    // Until the plug-in writes a sequence, the port holds the empty chunk run() gave it.
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (d.atomsOut.data());
    // An atom's size does not include its own 8-byte header, so the largest body accepted is 32760
    // bytes. Before the first run() the buffer is zeroed, and type 0 matches no mapped URI.
    if (sequence->atom.type != d.atomSequence || sequence->atom.size + sizeof (LV2_Atom) > atomBufferBytes)
        return reports;

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != d.atomObject)
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != d.patchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // Keys the object lacks leave their pointers null, and the closing 0 ends the list of
        // pairs.
        lv2_atom_object_get (object, d.patchProperty, &property, d.patchValue, &value, 0);
        if (property == nullptr || property->type != d.atomUrid || value == nullptr || value->type != d.atomFloat)
            continue;

        const auto urid = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
        const auto found = std::find_if (d.parameters.begin(), d.parameters.end(), [&] (const auto& p) { return p.second == urid; });
        const auto* uri = w.unmap.unmap (w.unmap.handle, urid);
        // A property outside the known parameters is reported by its full URI, or as "?" if its ID
        // was never mapped.
        reports.push_back ({ found != d.parameters.end() ? found->first : std::string (uri != nullptr ? uri : "?"),
                             reinterpret_cast<const LV2_Atom_Float*> (value)->body });
    }
    return reports;
}

// Needs an activated instance and at most maxBlockSize samples, the length of the audio buffers.
// Events queued beforehand are delivered once, since the input sequence is emptied after the
// plug-in has run.
void Lv2Host::Instance::run (int numSamples) noexcept
{
    auto& d = *impl;

    // The output sequence starts as an empty chunk the size of its buffer.
    auto* out = reinterpret_cast<LV2_Atom*> (d.atomsOut.data());
    // The size tells the plug-in how much room it has: 32768 less the 8-byte header, or 32760. It
    // must be reset for each block because the plug-in replaces it with the size of what it wrote.
    out->size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
    out->type = d.atomChunk;

    lilv_instance_run (d.instance, (uint32_t) numSamples);
    startSequence();
}

std::string Lv2Host::Instance::saveState()
{
    auto& w = *host.world;
    auto& d = *impl;

    // lilv takes a plain function pointer, so the lambda captures nothing and gets the instance
    // through `self`. An unknown symbol returns null with size and type 0.
    const LilvGetPortValueFunc portValue = [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& me = *static_cast<Instance*> (self);
        for (const auto& [name, value] : me.impl->controlInputs)
        {
            if (name == symbol)
            {
                *size = sizeof (float);
                *type = me.impl->atomFloat;
                return value;
            }
        }
        *size = 0;
        *type = 0;
        return nullptr;
    };

    // The same map and features are used as at creation, so IDs the plug-in stored keep their
    // meaning when they are turned back into URIs.
    auto* state = lilv_state_new_from_instance (w.plugin, d.instance, &w.map, nullptr, nullptr, nullptr, nullptr,
                                                portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, d.features);
    if (state == nullptr)
        return {};

    char* text = lilv_state_to_string (w.world, &w.map, &w.unmap, state, "urn:ostrawerk:tavik:saved-state", nullptr);
    std::string result = text != nullptr ? text : "";
    // lilv allocated the text, so lilv must free it, once it has been copied into `result`.
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

bool Lv2Host::Instance::restoreState (const std::string& turtle)
{
    auto& w = *host.world;
    return restore (lilv_state_new_from_string (w.world, &w.map, turtle.c_str()));
}

// Takes ownership of `state` and frees it. True means a state existed and was handed over; it says
// nothing about whether the plug-in accepted its contents.
bool Lv2Host::Instance::restore (LilvStateImpl* state)
{
    if (state == nullptr)
        return false;

    const LilvSetPortValueFunc setPort = [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& me = *static_cast<Instance*> (self);
        // Control ports hold single floats, so values of another type or size are skipped and the
        // port keeps what it had.
        if (type != me.impl->atomFloat || size != sizeof (float))
            return;
        for (const auto& [name, target] : me.impl->controlInputs)
            if (name == symbol)
                std::memcpy (target, value, sizeof (float));
    };

    // Port values go straight into the floats the ports are connected to, so the plug-in sees them
    // at its next run().
    lilv_state_restore (state, impl->instance, setPort, this, 0, impl->features);
    lilv_state_free (state);
    return true;
}

// Builds the state from what the world already holds, without loading files itself. Call presets()
// first, since that is what loads the preset files.
bool Lv2Host::Instance::applyPreset (const std::string& presetUri)
{
    auto& w = *host.world;
    return restore (lilv_state_new_from_world (w.world, &w.map, w.uriNode (presetUri.c_str())));
}

std::unique_ptr<Lv2Host::Instance> Lv2Host::instantiate (double sampleRate, int maxBlockSize)
{
    if (! found())
        return nullptr;

    std::unique_ptr<Instance> instance (new Instance (*this, sampleRate, maxBlockSize));
    // A failed instance is destroyed here and null is returned. The explicit move is needed
    // because a unique_ptr named inside a conditional expression would otherwise be copied.
    return instance->impl->instance != nullptr ? std::move (instance) : nullptr;
}
