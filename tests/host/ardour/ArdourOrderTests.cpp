// The built VST3 driven through the calls Ardour 7.3 makes when it saves and
// reopens a session (libs/ardour/vst3_plugin.cc, vst3_host.cc), in Ardour's
// order, with nothing but the VST3 SDK's interface headers: a shadow value per
// parameter, queued input points that replace one another at the same offset,
// output changes adopted after process() and pushed back to the controller by
// setParamNormalized on the next read or save, and the stored program sent to
// the controller before the state. Ardour itself runs the same sessions in
// ardour-sessions.sh; this runs in milliseconds and names the call that fails.
#define INIT_CLASS_IID
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

// These host objects are members or locals whose lifetime follows C++ scope, so the counts are
// constant and release() deletes nothing. The plug-in must therefore drop its pointers before the
// owning object goes away.
#define NO_REFCOUNT \
    uint32 PLUGIN_API addRef() override { return 1; } \
    uint32 PLUGIN_API release() override { return 1; }
// Answers for one interface plus FUnknown. Storing this straight into a void* works because each
// user of the macro has a single interface base, so both share one address; a second interface
// base would need a cast here.
#define QUERY(I) \
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override \
    { \
        if (FUnknownPrivate::iidEqual (iid, I::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid)) \
        { \
            *obj = this; \
            return kResultOk; \
        } \
        *obj = nullptr; \
        return kNoInterface; \
    }

namespace
{
    // Passed to initialize() of both component and controller. createInstance refuses with a null
    // object, so a plug-in that asks this host for message objects has to cope without them.
    struct HostApp final : IHostApplication
    {
        QUERY (IHostApplication)
        NO_REFCOUNT
        tresult PLUGIN_API getName (String128 name) override
        {
            const char* n = "Ardour";
            int i = 0;
            // Widens ASCII one character at a time into the UTF-16 buffer; i is left at the
            // length, which is where the terminator goes.
            for (; n[i] != 0; ++i)
                name[i] = (char16) n[i];
            name[i] = 0;
            return kResultOk;
        }
        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kResultFalse;
        }
    };

    // The controller's way back to the host. Instance fills in the two functions; calling an empty
    // std::function would throw, hence the checks before each call.
    struct Handler final : IComponentHandler
    {
        QUERY (IComponentHandler)
        NO_REFCOUNT
        std::function<void (ParamID, double)> edit;
        std::function<void()> valuesChanged;
        tresult PLUGIN_API beginEdit (ParamID) override { return kResultOk; }
        tresult PLUGIN_API performEdit (ParamID id, ParamValue v) override
        {
            if (edit)
                edit (id, v);
            return kResultOk;
        }
        tresult PLUGIN_API endEdit (ParamID) override { return kResultOk; }
        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            // The flags are a bit mask, so the value bit is tested alone and may arrive with
            // others. Restart requests without it are acknowledged and otherwise ignored.
            if ((flags & kParamValuesChanged) != 0 && valuesChanged)
                valuesChanged();
            return kResultOk;
        }
    };

    // As Ardour's Vst3ParamValueQueue: a point at a sample offset already queued replaces it.
    struct Queue final : IParamValueQueue
    {
        QUERY (IParamValueQueue)
        NO_REFCOUNT
        ParamID id = kNoParamId;
        // Kept in order of arrival, not sorted by offset. block() takes the last entry as the
        // final value, so it relies on the plug-in adding output points in time order.
        std::vector<std::pair<int32, double>> points;
        ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
        tresult PLUGIN_API getPoint (int32 i, int32& offset, ParamValue& v) override
        {
            if (i < 0 || i >= (int32) points.size())
                return kResultFalse;
            offset = points[(size_t) i].first;
            v = points[(size_t) i].second;
            return kResultOk;
        }
        tresult PLUGIN_API addPoint (int32 offset, ParamValue v, int32& i) override
        {
            // The out parameter doubles as the loop counter: on a match it is the replaced index,
            // and after a full pass it equals the old size, which is the index of the appended
            // point. Threshold queued at offset 0 as 0.175 and then as 0.475 before one block
            // leaves the single point 0.475.
            for (i = 0; i < (int32) points.size(); ++i)
                if (points[(size_t) i].first == offset)
                {
                    points[(size_t) i].second = v;
                    return kResultOk;
                }
            points.emplace_back (offset, v);
            return kResultOk;
        }
    };

    // A fixed pool of 64 queues, of which the first used are live. The vector is not resized, so a
    // queue pointer handed out stays valid while more are added; the distinct ids queued between
    // two resets must fit in the pool.
    struct Changes final : IParameterChanges
    {
        QUERY (IParameterChanges)
        NO_REFCOUNT
        std::vector<Queue> queues = std::vector<Queue> (64);
        int32 used = 0;
        int32 PLUGIN_API getParameterCount() override { return used; }
        IParamValueQueue* PLUGIN_API getParameterData (int32 i) override { return i < used ? &queues[(size_t) i] : nullptr; }
        IParamValueQueue* PLUGIN_API addParameterData (const ParamID& id, int32& i) override
        {
            for (i = 0; i < used; ++i)
                if (queues[(size_t) i].id == id)
                    return &queues[(size_t) i];
            // Resetting used leaves old contents in the slots, so a reused slot gets its new id
            // and loses its points here; otherwise values from an earlier block would be delivered
            // again.
            queues[(size_t) used].id = id;
            queues[(size_t) used].points.clear();
            i = used;
            return &queues[(size_t) used++];
        }
        void add (ParamID id, double v)
        {
            // One scratch index serves both calls, first for the queue and then for the point, and
            // neither result is needed.
            int32 i = 0;
            addParameterData (id, i)->addPoint (0, v, i);
        }
    };

    // A growable memory stream with one position shared by reading and writing. After getState()
    // has written, the position is at the end, so it must be rewound before anyone reads.
    struct Stream final : IBStream
    {
        QUERY (IBStream)
        NO_REFCOUNT
        std::vector<char> data;
        int64 pos = 0;
        tresult PLUGIN_API read (void* b, int32 n, int32* r) override
        {
            // Clamps the request to what is left; past the end n can be zero or negative, hence
            // the max() calls. With 10 bytes and pos 8, asking for 4 copies 2 and reports 2, and
            // the next read reports 0. A short read still returns kResultOk, so the count is the
            // sole sign of it.
            n = (int32) std::min<int64> (n, (int64) data.size() - pos);
            if (n > 0)
                std::memcpy (b, data.data() + pos, (size_t) n);
            pos += std::max (n, 0);
            if (r != nullptr)
                *r = std::max (n, 0);
            return kResultOk;
        }
        tresult PLUGIN_API write (void* b, int32 n, int32* w) override
        {
            // Writing inside existing data overwrites it; the buffer grows just when the write
            // runs past the end.
            if (pos + n > (int64) data.size())
                data.resize ((size_t) (pos + n));
            std::memcpy (data.data() + pos, b, (size_t) n);
            pos += n;
            if (w != nullptr)
                *w = n;
            return kResultOk;
        }
        tresult PLUGIN_API seek (int64 p, int32 mode, int64* r) override
        {
            // The last case counts from the end, so p is normally zero or negative there. The
            // result is not clamped.
            pos = mode == IBStream::kIBSeekSet ? p : mode == IBStream::kIBSeekCur ? pos + p : (int64) data.size() + p;
            if (r != nullptr)
                *r = pos;
            return kResultOk;
        }
        tresult PLUGIN_API tell (int64* p) override
        {
            if (p != nullptr)
                *p = pos;
            return kResultOk;
        }
    };

    // The library is loaded on the first call and stays loaded for the whole process, so all
    // instances share one factory. A missing library or symbol gives null, which the test asserts
    // against before building an Instance.
    IPluginFactory* factory()
    {
        static IPluginFactory* f = []() -> IPluginFactory*
        {
            // RTLD_NOW makes unresolved symbols fail at this point instead of during a later call.
            void* lib = dlopen (TAVIK_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
            if (lib == nullptr)
                return nullptr;
            // The module entry takes the dlopen handle and has to run before the factory is
            // requested. A binary without the symbol simply skips this step.
            if (auto entry = (bool (*) (void*)) dlsym (lib, "ModuleEntry"))
                entry (lib);
            auto get = (IPluginFactory* (*)()) dlsym (lib, "GetPluginFactory");
            return get != nullptr ? get() : nullptr;
        }();
        return f;
    }

    // Serves as the maximum block size announced to the plug-in, the length of each channel buffer
    // and the default run length, so block() must not be given more.
    constexpr int32 blockSize = 1024;

    // One plug-in instance in front of a host that keeps, per parameter, the value
    // it shows and saves (Ardour's _shadow_data) and which values the controller
    // still has to be told (_update_ctrl).
    struct Instance
    {
        HostApp app;
        Handler handler;
        IComponent* component = nullptr;
        IAudioProcessor* processor = nullptr;
        IEditController* controller = nullptr;
        // Input changes pile up in "in" from edits, moves, program choices and restores until
        // block() hands them over and empties it.
        Changes in, out;
        // Seeded for the parameters other than the program change. block() also uses its keys to
        // decide which output changes to adopt.
        std::map<ParamID, double> shadow;
        std::set<ParamID> toController;
        std::vector<ParamID> ids;
        ParamID program = kNoParamId, threshold = kNoParamId;
        int numPrograms = 0;
        std::vector<std::vector<float>> audio;
        std::vector<std::vector<float*>> chans;
        std::vector<AudioBusBuffers> ins, outs;

        explicit Instance (IPluginFactory* f)
        {
            PClassInfo info {};
            for (int32 i = 0; i < f->countClasses(); ++i)
                if (f->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    break;
            f->createInstance (info.cid, IComponent::iid, (void**) &component);
            component->initialize (&app);
            component->queryInterface (IAudioProcessor::iid, (void**) &processor);
            TUID cc;
            component->getControllerClassId (cc);
            f->createInstance (cc, IEditController::iid, (void**) &controller);
            controller->initialize (&app);
            IConnectionPoint *a = nullptr, *b = nullptr; // connected directly, as Ardour does
            component->queryInterface (IConnectionPoint::iid, (void**) &a);
            controller->queryInterface (IConnectionPoint::iid, (void**) &b);
            // Each call tells one side about its peer, so both are needed for messages to travel
            // in both directions.
            a->connect (b);
            b->connect (a);
            // An edit comes from the controller, which already holds the value, so it goes to the
            // shadow and the processor but is not marked for sending back.
            handler.edit = [this] (ParamID id, double v) { shadow[id] = v; in.add (id, v); };
            handler.valuesChanged = [this] { readBackController(); };
            controller->setComponentHandler (&handler);

            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                ParameterInfo p {};
                controller->getParameterInfo (i, p);
                // The program parameter stays out of ids and the initial shadow, so it is not read
                // back by readBackController() or seeded into the saved ports. stepCount is the
                // highest index, so 7 steps mean 8 programs.
                if ((p.flags & ParameterInfo::kIsProgramChange) != 0)
                {
                    program = p.id;
                    numPrograms = p.stepCount + 1;
                    continue;
                }
                ids.push_back (p.id);
                shadow[p.id] = p.defaultNormalizedValue;
                std::string title;
                for (int k = 0; k < 128 && p.title[k] != 0; ++k)
                    title += (char) p.title[k];
                if (title == "Threshold")
                    threshold = p.id;
            }
            // Component and controller hold their own copies of the values, so the controller is
            // brought in line with the component's initial state before anything else happens.
            Stream s;
            component->getState (&s);
            s.seek (0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState (&s);

            // Setup has to come while the component is inactive; activate() is a separate later
            // step for that reason.
            ProcessSetup setup { kRealtime, kSample32, blockSize, 48000.0 };
            processor->setupProcessing (setup);
            // Direction 0 is input and 1 is output, so audio and chans list the input buses first.
            // The wiring below depends on that order.
            for (int dir = 0; dir < 2; ++dir)
                for (int32 i = 0; i < component->getBusCount (kAudio, dir); ++i)
                {
                    BusInfo bi {};
                    component->getBusInfo (kAudio, dir, i, bi);
                    // One allocation per bus, with channel k starting at k * 1024; a stereo bus
                    // has 2048 floats and its second channel begins at 1024. Growth of the outer
                    // vector moves the inner ones without moving their samples, so the channel
                    // pointers stay valid.
                    audio.emplace_back ((size_t) bi.channelCount * blockSize, 0.0f);
                    std::vector<float*> c;
                    for (int k = 0; k < bi.channelCount; ++k)
                        c.push_back (audio.back().data() + k * blockSize);
                    chans.push_back (c);
                    AudioBusBuffers buf {};
                    buf.numChannels = bi.channelCount;
                    (dir == kInput ? ins : outs).push_back (buf);
                }
            // The index runs on through both loops, so the outputs continue where the inputs
            // stopped.
            size_t n = 0;
            for (auto& bus : ins)
                bus.channelBuffers32 = chans[n++].data();
            for (auto& bus : outs)
                bus.channelBuffers32 = chans[n++].data();
            // Fills the first bus with one sine running through its channels back to back. block()
            // does not refill it.
            for (size_t k = 0; k < audio[0].size(); ++k)
                audio[0][k] = 0.3f * std::sin (0.05f * (float) k);
        }

        ~Instance()
        {
            // Deactivate, terminate, then release. The processor is a separate reference gained
            // from queryInterface and needs its own release.
            component->setActive (false);
            controller->terminate();
            component->terminate();
            controller->release();
            processor->release();
            component->release();
        }

        // The handler's functions capture this and the plug-in holds pointers to app and handler,
        // so a copy would leave them aimed at the wrong object.
        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        void activate()
        {
            component->setActive (true);
            processor->setProcessing (true);
        }

        /** Ardour's update_shadow_data: whatever the controller now holds is queued and shown. */
        void readBackController()
        {
            // An exact comparison is enough, since equal means the host already knows the value.
            // Nothing enters toController because the controller is the source. The new point sits
            // at offset 0, so it replaces a value queued earlier for the same parameter.
            for (auto id : ids)
                if (const double v = controller->getParamNormalized (id); v != shadow[id])
                {
                    in.add (id, v);
                    shadow[id] = v;
                }
        }

        /** Ardour's process(): the queued changes go in; the last point of each output change is kept for display. */
        void block (int32 numSamples = blockSize)
        {
            ProcessData d {};
            ProcessContext ctx {};
            ctx.sampleRate = 48000.0;
            d.processMode = kRealtime;
            d.symbolicSampleSize = kSample32;
            d.numSamples = numSamples;
            // A run with no samples and no buses only flushes parameters, as some hosts do.
            d.numInputs = numSamples > 0 ? (int32) ins.size() : 0;
            d.numOutputs = numSamples > 0 ? (int32) outs.size() : 0;
            d.inputs = numSamples > 0 ? ins.data() : nullptr;
            d.outputs = numSamples > 0 ? outs.data() : nullptr;
            d.inputParameterChanges = &in;
            d.outputParameterChanges = &out;
            d.processContext = &ctx;
            processor->process (d);
            // Changes equal to the shadow are skipped, so they cause no push to the controller. If
            // the plug-in reports Threshold as 0.625, which is -15 dB, while the shadow holds
            // another value, the shadow takes 0.625 and the id waits for hostReads().
            for (int32 i = 0; i < out.used; ++i)
                if (auto& q = out.queues[(size_t) i]; ! q.points.empty() && shadow.count (q.id) != 0 && shadow[q.id] != q.points.back().second)
                {
                    shadow[q.id] = q.points.back().second;
                    toController.insert (q.id);
                }
            // Emptying both lists after the call delivers each queued change to one block and
            // stops old output from being adopted twice.
            in.used = 0;
            out.used = 0;
        }

        /** Ardour's get_parameter (any GUI read, and every session save): a value the host learnt is pushed to the controller. */
        void hostReads()
        {
            // A callback raised by this call may change the shadow or "in", but neither handler
            // function touches toController, so the set is stable while it is walked. Clearing it
            // afterwards keeps an old entry from overwriting a newer controller value.
            for (auto id : toController)
                controller->setParamNormalized (id, shadow[id]);
            toController.clear();
        }

        // Maps an index onto 0..1: with 8 programs, index 3 becomes 3/7, about 0.429. One program
        // or none gives 0 and avoids dividing by zero.
        double programValue (int p) const { return numPrograms > 1 ? p / (numPrograms - 1.0) : 0.0; }
        /** load_preset -> set_program: the menu choice, as an input change and to the controller. */
        void chooseProgram (int p)
        {
            // The processor learns of the choice at the next block, the controller at once. The
            // shadow is left alone; the parameters the program changes reach it later through
            // output changes or a read-back.
            in.add (program, programValue (p));
            controller->setParamNormalized (program, programValue (p));
        }
        /** set_state's first lines: the stored last-preset-uri, to the controller only. */
        void sendStoredProgram (int p) { controller->setParamNormalized (program, programValue (p)); }
        /** A control moved in Ardour (set_parameter). */
        void move (ParamID id, double v)
        {
            // The three places learn at different times: the shadow now, the processor in the next
            // block, the controller at the next hostReads().
            shadow[id] = v;
            in.add (id, v);
            toController.insert (id);
        }

        /** The rest of set_state: the <Port> values queued, then load_state. */
        void restore (const std::map<ParamID, double>& ports, const std::vector<char>& chunk)
        {
            // These values stay queued through setState() and reach the processor after it, in the
            // next block. Where the controller then disagrees with a port, the closing read-back
            // replaces the queued value, so the chunk wins. The ids remain marked, so the next
            // hostReads() sends the whole set to the controller.
            for (const auto& [id, v] : ports)
            {
                shadow[id] = v;
                in.add (id, v);
                toController.insert (id);
            }
            Stream s;
            // Assigning the data leaves pos at 0, so the component reads from the start; the
            // controller needs the rewind to see the same bytes.
            s.data = chunk;
            component->setState (&s);
            s.seek (0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState (&s);
            readBackController();
        }

        std::vector<char> state()
        {
            Stream s;
            component->getState (&s);
            return s.data;
        }
    };

    // Searches the state as text and needs id directly followed by value, one space apart. 22 is
    // the length of the search text, and atof stops at the closing quote. A missing entry gives
    // NAN, which fails a nearness check.
    double thresholdDbIn (const std::vector<char>& chunk)
    {
        const std::string s (chunk.begin(), chunk.end());
        const auto at = s.find ("id=\"threshold\" value=\"");
        return at == std::string::npos ? NAN : std::atof (s.c_str() + at + 22);
    }

    // 9 is the length of the search text. A missing attribute reads as 0, which cannot be mistaken
    // for the programs 3 and 5 expected below.
    int programIn (const std::vector<char>& chunk)
    {
        const std::string s (chunk.begin(), chunk.end());
        const auto at = s.find ("program=\"");
        return at == std::string::npos ? 0 : std::atoi (s.c_str() + at + 9);
    }

    // Linear over -40 to 0 dB: -33 dB becomes 7 / 40 = 0.175 and -12 dB becomes 0.7. The next
    // function is the inverse.
    double normalisedThreshold (double db) { return (db + 40.0) / 40.0; }
    double thresholdDbOf (double normalised) { return normalised * 40.0 - 40.0; }

    constexpr int savedProgram = 3, otherProgram = 5; // Drum Bus Punch, Steady Bass
    // These differ from each other and from the -33 and -21 dB set by hand, so a wrong result
    // shows which source won.
    constexpr double drumBusPunchDb = -15.0, steadyBassDb = -12.0;
}

// Saves one session, then replays it, or a fresh insert, in a new Instance per case and compares
// the component's state and the host's shadow with the same expected threshold.
TEST (ArdourOrder, aSessionReopensAsSavedAndLaterChoicesApply)
{
    ASSERT_NE (factory(), nullptr) << TAVIK_VST3_BINARY;

    // The session: Drum Bus Punch from the preset menu, then Threshold to -33 dB; Ardour saves <Port>s and <chunk>.
    std::map<ParamID, double> ports;
    std::vector<char> chunk;
    {
        // The inner scope destroys this instance, so ports and chunk are all that passes to the
        // reopened ones.
        Instance s (factory());
        s.activate();
        s.block();
        s.chooseProgram (savedProgram);
        s.block();
        s.hostReads();
        // The saved threshold now differs from the program's own -15 dB, so a program reloaded
        // during reopening would be visible.
        s.move (s.threshold, normalisedThreshold (-33.0));
        s.block();
        s.hostReads();
        ports = s.shadow;
        chunk = s.state();
    }
    // Asserted, because the cases below mean nothing if the saved session is already wrong.
    ASSERT_NEAR (thresholdDbIn (chunk), -33.0, 0.01);
    ASSERT_EQ (programIn (chunk), savedProgram);

    struct Case
    {
        const char* name;
        std::function<void (Instance&)> steps;
        double thresholdDb;
        int program;
    };
    // A negative program stands for a session without a stored one. The program goes first, so the
    // ports and the state that follow must prevail over it.
    const auto reopen = [&] (Instance& i, int storedProgram)
    {
        i.activate();
        if (storedProgram >= 0)
            i.sendStoredProgram (storedProgram);
        i.restore (ports, chunk);
    };
    // A value adopted in one block goes to the controller in hostReads(), and the following block
    // shows whether that feedback disturbs anything. Two such rounds run before the last block.
    const auto settle = [] (Instance& i)
    {
        i.block();
        i.hostReads();
        i.block();
        i.hostReads();
        i.block();
    };
    // When Steady Bass is chosen before the first block, the restored Threshold of 0.175 is still
    // queued beside the program change in the same run, and the expected -12 dB requires the
    // program to win. A Threshold move at that point replaces the queued value instead, giving -21
    // dB with the program unchanged.
    const Case cases[] = {
        { "reopen as Ardour 7.3 does: stored program, Ports, state, block", [&] (Instance& i) { reopen (i, savedProgram); settle (i); }, -33.0, savedProgram },
        { "reopen with no stored program", [&] (Instance& i) { reopen (i, -1); settle (i); }, -33.0, savedProgram },
        { "reopen, the stored program differs from the state's", [&] (Instance& i) { reopen (i, otherProgram); settle (i); }, -33.0, savedProgram },
        { "reopen, a run with no samples flushes before the first block",
          [&] (Instance& i) { reopen (i, savedProgram); i.block (0); i.hostReads(); settle (i); }, -33.0, savedProgram },
        { "reopen, Threshold automated in the first block",
          [&] (Instance& i) { reopen (i, savedProgram); i.move (i.threshold, normalisedThreshold (-21.0)); settle (i); }, -21.0, savedProgram },
        { "reopen, block, then Steady Bass from the menu",
          [&] (Instance& i) { reopen (i, savedProgram); i.block(); i.hostReads(); i.chooseProgram (otherProgram); settle (i); }, steadyBassDb, otherProgram },
        { "reopen, then Steady Bass from the menu before the first block",
          [&] (Instance& i) { reopen (i, savedProgram); i.chooseProgram (otherProgram); settle (i); }, steadyBassDb, otherProgram },
        { "reopen, Steady Bass before a run with no samples, then blocks",
          [&] (Instance& i) { reopen (i, savedProgram); i.chooseProgram (otherProgram); i.block (0); i.hostReads(); settle (i); }, steadyBassDb, otherProgram },
        { "fresh insert, Drum Bus Punch from the menu",
          [&] (Instance& i) { i.activate(); i.block(); i.chooseProgram (savedProgram); settle (i); }, drumBusPunchDb, savedProgram },
        { "fresh insert, Drum Bus Punch then Steady Bass",
          [&] (Instance& i) { i.activate(); i.block(); i.chooseProgram (savedProgram); i.block(); i.hostReads(); i.chooseProgram (otherProgram); settle (i); },
          steadyBassDb, otherProgram },
    };

    for (const auto& c : cases)
    {
        // Adds the case name to failures reported in this pass.
        SCOPED_TRACE (c.name);
        Instance i (factory());
        c.steps (i);
        const auto saved = i.state();
        EXPECT_NEAR (thresholdDbIn (saved), c.thresholdDb, 0.01) << "the plug-in's own value";
        // Checked apart from the state, since the processor can be right while the host shows, and
        // would save, something else.
        EXPECT_NEAR (thresholdDbOf (i.shadow[i.threshold]), c.thresholdDb, 0.01) << "the value the host shows and saves";
        EXPECT_EQ (programIn (saved), c.program);
    }
}
