// tavik-bench-peers: runs the same material through our plug-in, an empty
// floor plug-in and the peer compressors, hosted the way a DAW hosts them, and
// prints what each costs: the median per stereo frame on each material, the
// slowest blocks, the cost of full automation, how the cost scales with the
// sample rate and block size, and (with --memory) what an instance keeps
// resident. Plug-ins take turns round by round, so the machine's drift falls
// on all of them alike. The figures are read, never asserted.

#include "PeerBench.h"
#include "PeerReport.h"
#include "PeerSignals.h"
#include "PeerStatistics.h"
#include "PeerSubjects.h"
#include "../ResidentMemory.h"

#include "PluginLoading.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

namespace
{
    Options parseOptions (const juce::StringArray& args)
    {
        Options o;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            const auto hasValue = i + 1 < args.size();

            if (a == "--seconds" && hasValue)
                o.seconds = args[++i].getDoubleValue();
            else if (a == "--rounds" && hasValue)
                o.rounds = args[++i].getIntValue();
            else if (a == "--list")
                o.listOnly = true;
            else if (a == "--memory")
                o.memoryOnly = true;
            else
                o.valid = false;
        }

        o.valid = o.valid && o.seconds > 0.0 && o.rounds > 0;
        return o;
    }

    //==============================================================================
    /** Sets a hosted parameter to a value in its own units by bisection over the
        normalised range, reading the plug-in's own text back. */
    bool setPlainValue (juce::AudioProcessorParameter& p, float target)
    {
        const auto textValue = [&p] (float normalised)
        {
            p.setValue (normalised);
            return p.getCurrentValueAsText().retainCharacters ("0123456789.-+eE").getFloatValue();
        };

        auto lo = 0.0f, hi = 1.0f;
        const auto atLo = textValue (lo), atHi = textValue (hi);
        const auto rising = atHi >= atLo;

        for (int i = 0; i < 40; ++i)
        {
            const auto mid = 0.5f * (lo + hi);
            const auto v = textValue (mid);

            if ((v < target) == rising)
                lo = mid;
            else
                hi = mid;
        }

        // The candidate whose text is nearest; integer parameters step just above the final interval.
        auto best = lo;
        auto bestDistance = std::abs (textValue (lo) - target);

        for (const auto candidate : { hi, std::min (1.0f, hi + 1.0e-4f), std::min (1.0f, hi + 1.0e-3f) })
        {
            const auto distance = std::abs (textValue (candidate) - target);
            if (distance < bestDistance)
            {
                best = candidate;
                bestDistance = distance;
            }
        }

        p.setValue (best);
        return bestDistance <= 0.05f * std::max (1.0f, std::abs (target));
    }

    /** Picks the step of a choice parameter whose text contains `text`. */
    bool setChoice (juce::AudioProcessorParameter& p, const juce::String& text)
    {
        const auto steps = std::clamp (p.getNumSteps(), 2, 1000);

        for (int i = 0; i < steps; ++i)
        {
            const auto normalised = (float) i / (float) (steps - 1);
            p.setValue (normalised);

            if (p.getCurrentValueAsText().containsIgnoreCase (text))
                return true;
        }

        return false;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (200).equalsIgnoreCase (name))
                return p;

        return nullptr;
    }

    /** Applies the settings; returns a one-line record of what each reads back. */
    juce::String applySettings (juce::AudioProcessor& processor, const std::vector<PeerSetting>& settings, bool& allFound)
    {
        juce::StringArray applied;
        allFound = true;

        for (const auto& s : settings)
        {
            auto* p = findParameter (processor, s.name);
            auto ok = p != nullptr;

            if (ok)
            {
                switch (s.kind)
                {
                    case PeerSetting::Kind::plain:      ok = setPlainValue (*p, s.number); break;
                    case PeerSetting::Kind::normalised: p->setValue (s.number); break;
                    case PeerSetting::Kind::choice:     ok = setChoice (*p, s.text); break;
                }
            }

            allFound = allFound && ok;
            applied.add (s.name + "=" + (p != nullptr ? p->getCurrentValueAsText() + p->getLabel() : juce::String ("?"))
                         + (ok ? "" : " (not set)"));
        }

        return applied.joinIntoString (", ");
    }

    void listParameters (juce::AudioProcessor& processor)
    {
        for (auto* p : processor.getParameters())
        {
            const auto current = p->getValue();
            p->setValue (0.0f);
            const auto atMin = p->getCurrentValueAsText();
            p->setValue (1.0f);
            const auto atMax = p->getCurrentValueAsText();
            p->setValue (current);
            std::cout << "    \"" << p->getName (200) << "\" [" << p->getLabel() << "] " << atMin << " .. " << atMax
                      << ", now " << p->getCurrentValueAsText() << ", steps " << p->getNumSteps() << "\n";
        }
    }

    //==============================================================================
    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats, const PeerSubject& subject,
                                                     juce::String& error)
    {
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != subject.format)
                continue;

            const auto found = PluginLoading::find (*format, subject.identifier, [&subject] (const juce::PluginDescription& type)
            {
                return subject.nameContains.isEmpty() || type.name.containsIgnoreCase (subject.nameContains);
            });

            if (found.chosen != nullptr)
                return PluginLoading::instantiate (*format, *found.chosen, mainRate, mainBlock, error);

            error = "not installed";
            return nullptr;
        }

        error = subject.format + " hosting not built";
        return nullptr;
    }

    /** Stereo in and out where the plug-in lets the host choose, then prepared. */
    bool prepare (Subject& s, double sampleRate, int blockSize)
    {
        auto& p = *s.instance;
        p.releaseResources();

        auto layout = p.getBusesLayout();
        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        p.setBusesLayout (layout);

        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);

        if (p.getMainBusNumInputChannels() < 2 || p.getMainBusNumOutputChannels() < 2)
        {
            s.problem = "not stereo (" + juce::String (p.getMainBusNumInputChannels()) + " in, "
                        + juce::String (p.getMainBusNumOutputChannels()) + " out)";
            return false;
        }

        s.buffer.setSize (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize);
        s.buffer.clear();
        return true;
    }

    /** Whether automation leaves the parameter alone: the host's own bypass (the
        VST3 wrapper adds one after ours), and a peer's bypass or enable switch,
        which would let it skip its work every other block. */
    bool isLeftStill (const Subject& s, juce::AudioProcessorParameter& p)
    {
        const auto name = p.getName (200);
        return &p == s.instance->getBypassParameter()
               || (s.subject.isPeer && (name.containsIgnoreCase ("bypass") || name.containsIgnoreCase ("enable")));
    }

    /** For every parameter a nearby value: the other state of a switch, the next
        step of a choice, 1 % of the range further (or back) for the rest. */
    void chooseAutomation (Subject& s)
    {
        s.heldValues.clear();
        s.movedValues.clear();

        for (auto* p : s.instance->getParameters())
        {
            const auto held = p->getValue();
            const auto steps = p->getNumSteps();
            const auto step = isLeftStill (s, *p) ? 0.0f
                              : p->isDiscrete() && steps > 1 && steps < 1000 ? 1.0f / (float) (steps - 1)
                                                                              : 0.01f;
            s.heldValues.push_back (held);
            s.movedValues.push_back (held + step <= 1.0f ? held + step : held - step);
        }
    }

    enum class Automation { held, everyBlock };

    /** Runs the whole material through the plug-in block by block and returns
        the ns per frame spent inside processBlock. Each block is timed alone;
        copying the material in and setting parameters (the host's side of
        automation) are not counted. With `blockTimes`, every block's ns go there but the
        first, which goes to `firstBlockTimes`. */
    double timedPass (Subject& s, const Material& m, int blockSize, Automation automation, std::vector<float>* blockTimes,
                      std::vector<float>* firstBlockTimes = nullptr)
    {
        using Clock = std::chrono::steady_clock;
        auto& buffer = s.buffer;
        auto& parameters = s.instance->getParameters();
        juce::MidiBuffer midi;
        const auto length = m.length();
        Clock::duration total {};
        int block = 0;

        for (int offset = 0; offset < length; offset += blockSize, ++block)
        {
            const auto n = std::min (blockSize, length - offset);
            buffer.setSize (buffer.getNumChannels(), n, true, false, true);
            buffer.copyFrom (0, 0, m.left.data() + offset, n);
            buffer.copyFrom (1, 0, m.right.data() + offset, n);

            for (int c = 2; c < buffer.getNumChannels(); ++c)
                buffer.clear (c, 0, n);

            if (automation == Automation::everyBlock)
            {
                const auto& values = block % 2 == 0 ? s.movedValues : s.heldValues;
                for (int p = 0; p < parameters.size() && p < (int) values.size(); ++p)
                    parameters[p]->setValue (values[(size_t) p]);
            }

            const auto start = Clock::now();
            s.instance->processBlock (buffer, midi);
            const auto elapsed = Clock::now() - start;

            total += elapsed;
            midi.clear();

            // The first block of a pass follows the other plug-ins' passes, with this one's code
            // and data out of the caches: the bench taking turns, not the plug-in's own variation.
            if (blockTimes != nullptr)
                (block == 0 ? firstBlockTimes : blockTimes)
                    ->push_back ((float) std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count());
        }

        if (automation == Automation::everyBlock)
            for (int p = 0; p < parameters.size() && p < (int) s.heldValues.size(); ++p)
                parameters[p]->setValue (s.heldValues[(size_t) p]);

        return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (total).count() / (double) length;
    }

    void setAll (Subject& s, const std::vector<float>& values)
    {
        auto& parameters = s.instance->getParameters();
        for (int p = 0; p < parameters.size() && p < (int) values.size(); ++p)
            parameters[p]->setValue (values[(size_t) p]);
    }

    /** An untimed pass: settings made since reach the plug-in and finish gliding. */
    void settle (Subject& s, const Material& m, int blockSize)
    {
        timedPass (s, m, blockSize, Automation::held, nullptr);
    }

    bool isFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    /** Prepares the subjects `which` accepts at the rate and block size, then gives each a
        turn per round. One untimed round first settles caches, lazy initialisation and the
        plug-ins' own states; each later round starts one plug-in further on, so the
        machine's drift falls on all of them alike. */
    template <typename Which, typename Turn>
    void takeTurns (std::vector<Subject>& subjects, int rounds, double sampleRate, int blockSize, Which which, Turn turn)
    {
        for (auto& s : subjects)
            if (s.instance != nullptr && which (s) && ! prepare (s, sampleRate, blockSize))
                s.instance = nullptr;

        for (int round = -1; round < rounds; ++round)
            for (size_t k = 0; k < subjects.size(); ++k)
            {
                auto& s = subjects[(k + (size_t) std::max (round, 0)) % subjects.size()];

                if (s.instance == nullptr || ! which (s))
                    continue;

                turn (s, round >= 0);

                if (! isFinite (s.buffer))
                    s.problem = "non-finite output";
            }
    }

    //==============================================================================
    /** Loads our plug-in 32 times and reports what each step adds to resident memory. */
    int measureMemory (juce::AudioPluginFormatManager& formats, const Material& material)
    {
        const auto ours = peerSubjects()[1];
        std::vector<Subject> instances;
        std::vector<double> resident { residentBytes() };

        for (int i = 0; i < 32; ++i)
        {
            Subject s;
            s.subject = ours;
            juce::String error;
            s.instance = load (formats, ours, error);

            if (s.instance == nullptr || ! prepare (s, mainRate, mainBlock))
            {
                std::cerr << "tavik-bench-peers: " << ours.label << " did not load: " << error << "\n";
                return 1;
            }

            // A second of audio, so everything a block touches is resident.
            timedPass (s, { material.name, { material.left.begin(), material.left.begin() + 48000 },
                            { material.right.begin(), material.right.begin() + 48000 } },
                       mainBlock, Automation::held, nullptr);
            instances.push_back (std::move (s));
            resident.push_back (residentBytes());
        }

        const auto mb = [] (double bytes) { return juce::String (bytes / (1024.0 * 1024.0), 2) + " MB"; };
        std::cout << "tavik-bench-peers --memory: resident memory added by " << ours.label
                  << " instances (VST3, prepared at 48 kHz, 512 samples, one second processed)\n\n"
                  << "| | added |\n|---|---:|\n"
                  << "| first instance, with loading the module | " << mb (resident[1] - resident[0]) << " |\n"
                  << "| second instance | " << mb (resident[2] - resident[1]) << " |\n"
                  << "| each of instances 2 to 32, on average | " << mb ((resident[32] - resident[1]) / 31.0) << " |\n"
                  << "| all 32 instances | " << mb (resident[32] - resident[0]) << " |\n";
        return 0;
    }
}

//==============================================================================
int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto options = parseOptions (args);

    if (! options.valid)
    {
        std::cerr << "usage: tavik-bench-peers [--seconds S] [--rounds R] [--list | --memory]\n";
        return 2;
    }

    // VST3, LV2 and LADSPA: the formats this tool is built to host.
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    const auto length = (int) std::lround (options.seconds * mainRate);
    const std::vector<Material> materials { programme (length), bursts (length), silence (length) };
    // Long enough for a setting gliding towards zero to come to rest.
    const auto settling = programme (3 * (int) mainRate);

    if (options.memoryOnly)
        return measureMemory (formats, materials[0]);

    std::vector<Subject> subjects;
    bool ok = true;

    for (const auto& subject : peerSubjects())
    {
        Subject s;
        s.subject = subject;
        juce::String error;
        s.instance = load (formats, subject, error);

        if (s.instance == nullptr)
        {
            s.problem = error.isNotEmpty() ? error : juce::String ("could not be loaded");
            ok = ok && ! subject.required;
        }
        else if (options.listOnly)
        {
            std::cout << subject.label << " (" << subject.format << ", " << s.instance->getName() << "):\n";
            listParameters (*s.instance);
            continue;
        }
        else if (prepare (s, mainRate, mainBlock))
        {
            bool allFound = true;
            s.appliedSettings = applySettings (*s.instance, subject.settings, allFound);
            if (! allFound)
                s.problem = "some settings could not be made";
            chooseAutomation (s);
            s.nsPerFrame.resize (materials.size());
            s.blockNs.resize (std::size (tailBlocks));
            s.firstBlockNs.resize (std::size (tailBlocks));
            s.scalingNs.resize (std::size (scalingCases));
        }
        else
        {
            s.instance = nullptr;
            ok = ok && ! subject.required;
        }

        subjects.push_back (std::move (s));
    }

    if (options.listOnly)
        return 0;

    const auto everyone = [] (const Subject&) { return true; };

    // Every block size in turn: the tails on the programme, and at the main size the medians
    // of every material.
    for (size_t t = 0; t < std::size (tailBlocks); ++t)
        takeTurns (subjects, options.rounds, mainRate, tailBlocks[t], everyone, [&] (Subject& s, bool counted)
        {
            const auto programmeNs = timedPass (s, materials[0], tailBlocks[t], Automation::held,
                                                counted ? &s.blockNs[t] : nullptr, counted ? &s.firstBlockNs[t] : nullptr);

            if (tailBlocks[t] != mainBlock)
                return;

            std::vector<double> ns { programmeNs };
            for (size_t m = 1; m < materials.size(); ++m)
                ns.push_back (timedPass (s, materials[m], mainBlock, Automation::held, nullptr));

            if (counted)
                for (size_t m = 0; m < materials.size(); ++m)
                    s.nsPerFrame[m].push_back (ns[m]);
        });

    // Automation last: moving settings can leave a plug-in's state other than it was (our
    // channels' gain reductions part when the stereo link moves, and stay apart until they meet
    // again), which would colour the held figures above. Each turn starts from a fresh prepare
    // with the settings held, as a session starts; each automated pass and each pass at the
    // moved values is followed by seconds untimed, so no setting is still gliding when the next
    // pass starts.
    takeTurns (subjects, options.rounds, mainRate, mainBlock, everyone, [&] (Subject& s, bool counted)
    {
        prepare (s, mainRate, mainBlock);
        const auto held = timedPass (s, materials[0], mainBlock, Automation::held, nullptr);
        const auto automated = timedPass (s, materials[0], mainBlock, Automation::everyBlock, nullptr);
        settle (s, settling, mainBlock);
        setAll (s, s.movedValues);
        settle (s, settling, mainBlock);
        const auto moved = timedPass (s, materials[0], mainBlock, Automation::held, nullptr);
        setAll (s, s.heldValues);
        settle (s, settling, mainBlock);

        if (counted)
        {
            s.heldNsPerFrame.push_back (held);
            s.automatedNsPerFrame.push_back (automated);
            s.movedNsPerFrame.push_back (moved);
        }
    });

    // Our plug-in and the floor at other rates and block sizes, on the programme.
    for (size_t c = 0; c < std::size (scalingCases); ++c)
        takeTurns (subjects, options.rounds, scalingCases[c].sampleRate, scalingCases[c].blockSize,
                   [] (const Subject& s) { return ! s.subject.isPeer; }, [&] (Subject& s, bool counted)
                   {
                       const auto ns = timedPass (s, materials[0], scalingCases[c].blockSize, Automation::held, nullptr);
                       if (counted)
                           s.scalingNs[c].push_back (ns);
                   });

    for (auto& s : subjects)
    {
        for (auto& times : s.blockNs)
            std::sort (times.begin(), times.end());
        for (auto& times : s.firstBlockNs)
            std::sort (times.begin(), times.end());
    }

    ok = printReport (subjects, materials, options) && ok;

    if (! ok)
        std::cerr << "tavik-bench-peers: the floor or our plug-in did not load, or a figure is not finite\n";

    return ok ? 0 : 1;
}
