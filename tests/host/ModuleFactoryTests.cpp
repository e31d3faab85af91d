// The module as a VST3 host meets it before any framework gets involved: open
// the shared object, call its exported factory and read the class table.

#include "host/HostedPlugin.h"
#include "processor/FactoryPresets.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace Steinberg;

namespace
{
    /** Opens the module the way Linux VST3 hosts do, and closes it again. */
    class Module
    {
    public:
        Module()
        {
            handle = dlopen (TAVIK_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                return;

            using EntryProc = bool (*) (void*);
            if (auto* entry = reinterpret_cast<EntryProc> (dlsym (handle, "ModuleEntry")))
                entered = entry (handle);
        }

        ~Module()
        {
            if (handle == nullptr)
                return;

            using ExitProc = bool (*)();
            if (auto* exitProc = reinterpret_cast<ExitProc> (dlsym (handle, "ModuleExit")); exitProc != nullptr && entered)
                exitProc();
            dlclose (handle);
        }

        IPluginFactory* factory() const
        {
            using GetFactoryProc = IPluginFactory* (PLUGIN_API*) ();
            auto* proc = handle != nullptr ? reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory")) : nullptr;
            return proc != nullptr ? proc() : nullptr;
        }

        void* handle = nullptr;
        bool entered = false;
    };

    template <typename Interface>
    Interface* query (FUnknown* object)
    {
        Interface* result = nullptr;
        return object->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) == kResultOk ? result : nullptr;
    }

    std::vector<unsigned char> bytes (const TUID cid) { return { cid, cid + 16 }; }

    /** The 16 class-ID bytes of the words 0xABCDEF01, `second`, 'Ostw', 'Tvk1'. On
        Windows the SDK lays the first two words out COM-style; elsewhere every
        word is stored most significant byte first. Hosts print both the same. */
    std::vector<unsigned char> classId (juce::uint32 second)
    {
        const juce::uint32 first = 0xABCDEF01;
       #if COM_COMPATIBLE
        std::vector<unsigned char> v { (unsigned char) first, (unsigned char) (first >> 8),
                                       (unsigned char) (first >> 16), (unsigned char) (first >> 24),
                                       (unsigned char) (second >> 16), (unsigned char) (second >> 24),
                                       (unsigned char) second, (unsigned char) (second >> 8) };
       #else
        std::vector<unsigned char> v { (unsigned char) (first >> 24), (unsigned char) (first >> 16),
                                       (unsigned char) (first >> 8), (unsigned char) first,
                                       (unsigned char) (second >> 24), (unsigned char) (second >> 16),
                                       (unsigned char) (second >> 8), (unsigned char) second };
       #endif
        for (auto c : { 'O', 's', 't', 'w', 'T', 'v', 'k', '1' })
            v.push_back ((unsigned char) c);
        return v;
    }

    std::string textualId (const TUID cid)
    {
        char text[33] {};
        FUID::fromTUID (cid).toString (text);
        return text;
    }

    /** A text field is the text, then zeros to the end of its width. */
    template <size_t N>
    void expectField (const char8 (&field)[N], const std::string& text)
    {
        EXPECT_EQ (std::string (field), text);
        for (size_t i = text.size(); i < N; ++i)
            ASSERT_EQ (field[i], 0) << "byte " << i << " after \"" << text << '"';
    }

    std::string narrow (const char16* text)
    {
        std::string s;
        for (; *text != 0; ++text)
            s.push_back ((char) *text);
        return s;
    }

    // COM-style interfaces have no virtual destructor: objects are released, not deleted.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

    /** The smallest stream getCompatibilityJSON needs: it only writes. */
    class WriteStream final : public IBStream
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API read (void*, int32, int32*) override { return kNotImplemented; }
        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            text.append (static_cast<const char*> (buffer), (size_t) numBytes);
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return kResultOk;
        }
        tresult PLUGIN_API seek (int64, int32, int64*) override { return kNotImplemented; }
        tresult PLUGIN_API tell (int64* pos) override { *pos = (int64) text.size(); return kResultOk; }

        std::string text;
    };

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    const struct ExpectedClass
    {
        const char* category;
        const char* subCategories;
        std::vector<unsigned char> cid;
        const char* text;
    } expectedClasses[] = {
        { "Audio Module Class", "Fx", classId (0x9182FAEB), "ABCDEF019182FAEB4F73747754766B31" },
        { "Component Controller Class", "Fx", classId (0x1234ABCD), "ABCDEF011234ABCD4F73747754766B31" },
        { "Plugin Compatibility Class", "", classId (0xC0DEF00D), "ABCDEF01C0DEF00D4F73747754766B31" },
    };
}

TEST (ModuleFactory, factoryInfo)
{
    Module module;
    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info;
    std::memset (static_cast<void*> (&info), 0x55, sizeof (info));
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    expectField (info.vendor, "Ostrawerk");
    expectField (info.url, TAVIK_VENDOR_URL);
    expectField (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ (factory->getFactoryInfo (nullptr), kInvalidArgument);

    factory->release();
}

TEST (ModuleFactory, threeClassesInOrder)
{
    Module module;
    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->countClasses(), 3);

    auto* factory2 = query<IPluginFactory2> (factory);
    auto* factory3 = query<IPluginFactory3> (factory);
    ASSERT_TRUE (factory2 != nullptr && factory3 != nullptr);

    for (int32 i = 0; i < 3; ++i)
    {
        const auto& e = expectedClasses[i];
        SCOPED_TRACE (e.category);

        PClassInfo plain;
        ASSERT_EQ (factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_EQ (bytes (plain.cid), e.cid);
        expectField (plain.category, e.category);
        expectField (plain.name, "Ostrawerk Tavik");
        EXPECT_EQ (plain.cardinality, PClassInfo::kManyInstances);

        PClassInfo2 info;
        std::memset (static_cast<void*> (&info), 0x55, sizeof (info));
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_EQ (bytes (info.cid), e.cid);
        EXPECT_EQ (textualId (info.cid), e.text);
        expectField (info.category, e.category);
        expectField (info.name, "Ostrawerk Tavik");
        expectField (info.subCategories, e.subCategories);
        expectField (info.vendor, "Ostrawerk");
        expectField (info.version, "0.3.0");
        expectField (info.sdkVersion, "VST 3.7.12");
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (info.classFlags, 0u);

        PClassInfoW wide;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_EQ (bytes (wide.cid), e.cid);
        EXPECT_EQ (narrow (wide.name), "Ostrawerk Tavik");
        EXPECT_EQ (narrow (wide.vendor), "Ostrawerk");
        EXPECT_EQ (narrow (wide.version), "0.3.0");
        EXPECT_EQ (narrow (wide.sdkVersion), "VST 3.7.12");
        EXPECT_EQ (std::string (wide.subCategories), e.subCategories);
    }

    EXPECT_EQ (factory2->getClassInfo2 (0, nullptr), kInvalidArgument);

    factory3->release();
    factory2->release();
    factory->release();
}

TEST (ModuleFactory, createInstanceAndCompatibility)
{
    Module module;
    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);

    TUID component, controller, compatibility;
    std::memcpy (component, expectedClasses[0].cid.data(), 16);
    std::memcpy (controller, expectedClasses[1].cid.data(), 16);
    std::memcpy (compatibility, expectedClasses[2].cid.data(), 16);

    void* object = reinterpret_cast<void*> (1);
    const TUID zeroIid {};
    EXPECT_EQ (factory->createInstance (component, zeroIid, &object), kInvalidArgument);
    EXPECT_EQ (object, nullptr);
    EXPECT_EQ (factory->createInstance (nullptr, Vst::IComponent::iid, &object), kInvalidArgument);

    TUID unknown;
    std::memcpy (unknown, component, 16);
    unknown[15] = static_cast<char> (unknown[15] ^ 0x5A);
    EXPECT_EQ (factory->createInstance (unknown, Vst::IComponent::iid, &object), kNoInterface);
    EXPECT_EQ (factory->createInstance (compatibility, Vst::IComponent::iid, &object), kNoInterface);

    // The component names its controller class.
    ASSERT_EQ (factory->createInstance (component, Vst::IComponent::iid, &object), kResultOk);
    auto* comp = static_cast<Vst::IComponent*> (object);
    TUID controllerOfComponent;
    ASSERT_EQ (comp->getControllerClassId (controllerOfComponent), kResultOk);
    EXPECT_EQ (bytes (controllerOfComponent), bytes (controller));
    EXPECT_EQ (comp->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (comp->getBusCount (Vst::kEvent, Vst::kOutput), 0);
    comp->release();

    // The compatibility object declares no older classes it replaces.
    ASSERT_EQ (factory->createInstance (compatibility, IPluginCompatibility::iid, &object), kResultOk);
    auto* compat = static_cast<IPluginCompatibility*> (object);
    WriteStream stream;
    ASSERT_EQ (compat->getCompatibilityJSON (&stream), kResultOk);
    const auto json = juce::JSON::parse (juce::String (stream.text));
    ASSERT_TRUE (json.isArray()) << stream.text;
    EXPECT_EQ (json.size(), 0);
    compat->release();

    factory->release();
}

TEST (ModuleFactory, theFactoryPresetsInOneListWithAProgramChangeParameterLast)
{
    // Conformance checks reject a program without a name; the list itself is
    // the one the framework always shows hosts. With more than one program the
    // framework adds a program-change parameter, after all the others.
    Module module;
    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);

    TUID component, controller;
    std::memcpy (component, expectedClasses[0].cid.data(), 16);
    std::memcpy (controller, expectedClasses[1].cid.data(), 16);

    void* object = nullptr;
    ASSERT_EQ (factory->createInstance (component, Vst::IComponent::iid, &object), kResultOk);
    auto* comp = static_cast<Vst::IComponent*> (object);
    ASSERT_EQ (factory->createInstance (controller, Vst::IEditController::iid, &object), kResultOk);
    auto* edit = static_cast<Vst::IEditController*> (object);
    ASSERT_EQ (comp->initialize (nullptr), kResultOk);
    ASSERT_EQ (edit->initialize (nullptr), kResultOk);

    auto* compPoint = query<Vst::IConnectionPoint> (comp);
    auto* editPoint = query<Vst::IConnectionPoint> (edit);
    ASSERT_TRUE (compPoint != nullptr && editPoint != nullptr);
    compPoint->connect (editPoint);
    editPoint->connect (compPoint);

    auto* units = query<Vst::IUnitInfo> (edit);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (narrow (list.name), "Factory Presets");
    ASSERT_EQ (list.programCount, (int32) FactoryPresets::all.size());
    for (int32 i = 0; i < list.programCount; ++i)
    {
        Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, i, name), kResultOk);
        EXPECT_EQ (narrow (name), FactoryPresets::all[(size_t) i].name);
    }

    Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), kResultOk);
    EXPECT_EQ (narrow (root.name), "Root Unit");
    EXPECT_EQ (root.programListId, list.id);

    // Our parameters, the host bypass, then the program: hosts find it by its flag.
    const auto count = edit->getParameterCount();
    ASSERT_EQ (count, Parameters::count + 2);
    Vst::ParameterInfo program {};
    ASSERT_EQ (edit->getParameterInfo (count - 1, program), kResultOk);
    EXPECT_EQ (program.id, 0x70727374u); // "prst"
    EXPECT_EQ (program.flags, Vst::ParameterInfo::kIsProgramChange | Vst::ParameterInfo::kCanAutomate);
    EXPECT_EQ (program.stepCount, list.programCount - 1);
    EXPECT_EQ (program.unitId, Vst::kRootUnitId);
    EXPECT_EQ (narrow (program.title), "Program");
    EXPECT_EQ (program.defaultNormalizedValue, 0.0);
    for (int32 i = 0; i < count - 1; ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (edit->getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0) << i;
    }

    compPoint->disconnect (editPoint);
    editPoint->disconnect (compPoint);
    units->release();
    compPoint->release();
    editPoint->release();
    edit->terminate();
    comp->terminate();
    edit->release();
    comp->release();
    factory->release();
}

TEST (ModuleFactory, mainBusesAndAnOptionalSidechainAtEveryLayoutAHostMayOffer)
{
    Module module;
    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);

    TUID componentId;
    std::memcpy (componentId, expectedClasses[0].cid.data(), 16);
    void* object = nullptr;
    ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent::iid, &object), kResultOk);
    auto* comp = static_cast<Vst::IComponent*> (object);
    ASSERT_EQ (comp->initialize (nullptr), kResultOk);
    auto* processor = query<Vst::IAudioProcessor> (comp);
    ASSERT_NE (processor, nullptr);

    // The main input, the side-chain (auxiliary, off until a host routes it) and the output.
    ASSERT_EQ (comp->getBusCount (Vst::kAudio, Vst::kInput), 2);
    ASSERT_EQ (comp->getBusCount (Vst::kAudio, Vst::kOutput), 1);
    Vst::BusInfo key {};
    ASSERT_EQ (comp->getBusInfo (Vst::kAudio, Vst::kInput, 1, key), kResultOk);
    EXPECT_EQ (narrow (key.name), "Sidechain");
    EXPECT_EQ (key.busType, Vst::kAux);
    EXPECT_EQ (key.flags & Vst::BusInfo::kDefaultActive, 0u);
    Vst::BusInfo main {};
    ASSERT_EQ (comp->getBusInfo (Vst::kAudio, Vst::kInput, 0, main), kResultOk);
    EXPECT_EQ (main.busType, Vst::kMain);
    EXPECT_NE (main.flags & Vst::BusInfo::kDefaultActive, 0u);

    using namespace Vst::SpeakerArr;
    struct Case { Vst::SpeakerArrangement main, key, out; bool keyActive, accepted; };
    const Case cases[] = {
        { kMono, kMono, kMono, false, true },       { kStereo, kStereo, kStereo, false, true },
        { kMono, kMono, kMono, true, true },        { kMono, kStereo, kMono, true, true },
        { kStereo, kMono, kStereo, true, true },    { kStereo, kStereo, kStereo, true, true },
        { kMono, kMono, kStereo, false, false },    { kStereo, kStereo, kMono, true, false },
        { kStereo, k30Cine, kStereo, true, false }, { k30Cine, kStereo, k30Cine, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "main " << c.main << ", key " << c.key << (c.keyActive ? " on" : " off")
                                           << ", out " << c.out);
        Vst::SpeakerArrangement ins[] { c.main, c.key }, outs[] { c.out };
        ASSERT_EQ (processor->setBusArrangements (ins, 2, outs, 1), c.accepted ? kResultTrue : kResultFalse);

        if (! c.accepted)
            continue;

        // A block through it, as a host runs it with the side-chain on or off.
        ASSERT_EQ (comp->activateBus (Vst::kAudio, Vst::kInput, 1, c.keyActive), kResultOk);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 256, 48000.0 };
        ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
        ASSERT_EQ (comp->setActive (true), kResultOk);
        processor->setProcessing (true);

        const auto mainChannels = Vst::SpeakerArr::getChannelCount (c.main);
        const auto keyChannels = c.keyActive ? Vst::SpeakerArr::getChannelCount (c.key) : 0;
        std::vector<std::vector<float>> in ((size_t) mainChannels, std::vector<float> (256, 0.25f));
        std::vector<std::vector<float>> keys ((size_t) keyChannels, std::vector<float> (256, 0.9f));
        std::vector<std::vector<float>> out ((size_t) mainChannels, std::vector<float> (256, 0.0f));
        std::vector<float*> inPointers, keyPointers, outPointers;
        for (auto& v : in) inPointers.push_back (v.data());
        for (auto& v : keys) keyPointers.push_back (v.data());
        for (auto& v : out) outPointers.push_back (v.data());

        Vst::AudioBusBuffers inputs[2] {}, output {};
        inputs[0].numChannels = mainChannels;
        inputs[0].channelBuffers32 = inPointers.data();
        inputs[1].numChannels = keyChannels;
        inputs[1].channelBuffers32 = keyPointers.data();
        output.numChannels = mainChannels;
        output.channelBuffers32 = outPointers.data();
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 256;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = &output;
        EXPECT_EQ (processor->process (data), kResultOk);

        for (const auto& channel : out)
            for (const auto v : channel)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f);

        processor->setProcessing (false);
        comp->setActive (false);
        comp->activateBus (Vst::kAudio, Vst::kInput, 1, false);
    }

    processor->release();
    comp->terminate();
    comp->release();
    factory->release();
}
