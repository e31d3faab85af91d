// tavik-bench-peers: runs the same programme through our plug-in, an empty
// floor plug-in and the peer compressors, hosted the way a DAW hosts them, and
// prints what each costs per stereo frame. Plug-ins take turns round by round,
// so the machine's drift falls on all of them alike.

#include "PeerSubjects.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Command line: --seconds S, --rounds R, --list (parameter names only). */
    struct Options
    {
        double seconds = 10.0;
        int rounds = 31;
        bool listOnly = false;
        bool valid = true;
    };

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
            else
                o.valid = false;
        }

        o.valid = o.valid && o.seconds > 0.0 && o.rounds > 0;
        return o;
    }

    /** Stereo test material, one vector per channel. */
    struct Material
    {
        juce::String name;
        std::vector<float> left, right;

        int length() const noexcept { return (int) left.size(); }
    };

    /** Xorshift noise: the same sequence on every machine and every run. */
    struct Noise
    {
        std::uint32_t state;

        float next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    /** Noise whose level moves every 100 ms between quiet and moderate, with a
        loud burst in every fifth section; the channels differ in seed and phase. */
    std::vector<float> programmeChannel (std::uint32_t seed, int sectionOffset, int length)
    {
        Noise noise { seed };
        std::vector<float> out ((size_t) length);
        constexpr float levels[] { 0.02f, 0.1f, 0.05f, 0.9f, 0.3f, 0.005f, 0.2f, 0.7f };

        for (int i = 0; i < length; ++i)
        {
            const auto section = (i / 4800 + sectionOffset) % 8;
            out[(size_t) i] = noise.next() * levels[section];
        }

        return out;
    }

    Material programme (int length)
    {
        return { "programme", programmeChannel (0x1234567u, 0, length), programmeChannel (0x7654321u, 3, length) };
    }

    Material silence (int length)
    {
        return { "silence", std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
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
    /** One plug-in instance under test and its timings per material. */
    struct Subject
    {
        PeerSubject subject;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::AudioBuffer<float> buffer;
        juce::String appliedSettings;
        juce::String problem;
        std::vector<std::vector<double>> nsPerFrame; // [material][round]
    };

    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats, const PeerSubject& subject,
                                                     juce::String& error)
    {
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != subject.format)
                continue;

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, subject.identifier);

            for (auto* description : found)
            {
                if (subject.nameContains.isNotEmpty() && ! description->name.containsIgnoreCase (subject.nameContains))
                    continue;

                return format->createInstanceFromDescription (*description, sampleRate, blockSize, error);
            }

            error = "not installed";
            return nullptr;
        }

        error = subject.format + " hosting not built";
        return nullptr;
    }

    bool prepare (Subject& s)
    {
        auto& p = *s.instance;

        // Stereo in and out where the plug-in lets the host choose.
        auto layout = p.getBusesLayout();
        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        p.setBusesLayout (layout);

        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);

        const auto channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());

        if (p.getMainBusNumInputChannels() < 2 || p.getMainBusNumOutputChannels() < 2)
        {
            s.problem = "not stereo (" + juce::String (p.getMainBusNumInputChannels()) + " in, "
                        + juce::String (p.getMainBusNumOutputChannels()) + " out)";
            return false;
        }

        s.buffer.setSize (channels, blockSize);
        s.buffer.clear();
        return true;
    }

    /** Runs the whole material through the plug-in block by block; ns per frame. */
    double timedPass (Subject& s, const Material& m)
    {
        auto& buffer = s.buffer;
        juce::MidiBuffer midi;
        const auto length = m.length();

        const auto start = std::chrono::steady_clock::now();

        for (int offset = 0; offset < length; offset += blockSize)
        {
            const auto n = std::min (blockSize, length - offset);
            buffer.setSize (buffer.getNumChannels(), n, true, false, true);
            buffer.copyFrom (0, 0, m.left.data() + offset, n);
            buffer.copyFrom (1, 0, m.right.data() + offset, n);

            for (int c = 2; c < buffer.getNumChannels(); ++c)
                buffer.clear (c, 0, n);

            s.instance->processBlock (buffer, midi);
            midi.clear();
        }

        const auto elapsed = std::chrono::steady_clock::now() - start;
        return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count() / (double) length;
    }

    bool isFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    double median (std::vector<double> v)
    {
        if (v.empty())
            return std::nan ("");

        std::sort (v.begin(), v.end());
        const auto mid = v.size() / 2;
        return v.size() % 2 == 1 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
    }

    juce::String fixed (double v, int decimals, int width)
    {
        return (decimals > 0 ? juce::String (v, decimals) : juce::String (juce::roundToInt (v))).paddedLeft (' ', width);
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
        std::cerr << "usage: tavik-bench-peers [--seconds S] [--rounds R] [--list]\n";
        return 2;
    }

    // VST3, LV2 and LADSPA: the formats this tool is built to host.
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    const auto length = (int) std::lround (options.seconds * sampleRate);
    const std::vector<Material> materials { programme (length), silence (length) };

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
        else if (prepare (s))
        {
            bool allFound = true;
            s.appliedSettings = applySettings (*s.instance, subject.settings, allFound);
            if (! allFound)
                s.problem = "some settings could not be made";
            s.nsPerFrame.resize (materials.size());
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

    // One untimed round settles caches, lazy initialisation and the plug-ins' own states.
    for (int round = -1; round < options.rounds; ++round)
    {
        for (size_t k = 0; k < subjects.size(); ++k)
        {
            auto& s = subjects[(k + (size_t) std::max (round, 0)) % subjects.size()];

            if (s.instance == nullptr)
                continue;

            for (size_t m = 0; m < materials.size(); ++m)
            {
                const auto ns = timedPass (s, materials[m]);
                if (round >= 0)
                    s.nsPerFrame[m].push_back (ns);
            }

            if (! isFinite (s.buffer))
                s.problem = "non-finite output";
        }
    }

    // The floor is the first subject.
    const auto floorProgramme = subjects.front().instance != nullptr ? median (subjects.front().nsPerFrame[0]) : std::nan ("");
    const auto floorSilence = subjects.front().instance != nullptr ? median (subjects.front().nsPerFrame[1]) : std::nan ("");

    std::cout << "tavik-bench-peers: " << options.seconds << " s at " << sampleRate << " Hz, stereo, " << blockSize
              << "-sample blocks, " << options.rounds << " rounds; medians\n\n";
    std::cout << "| plug-in | format | programme ns/frame | x realtime | x floor | silence ns/frame | x realtime | x floor | silence/programme |\n";
    std::cout << "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";

    double fastestPeer = std::numeric_limits<double>::infinity();
    juce::String fastestPeerName;

    for (auto& s : subjects)
    {
        if (s.instance == nullptr)
        {
            std::cout << "| " << s.subject.label << " | " << s.subject.format << " | missing: " << s.problem << " | | | | | | |\n";
            continue;
        }

        const auto prog = median (s.nsPerFrame[0]);
        const auto sil = median (s.nsPerFrame[1]);
        const auto realtime = [] (double ns) { return 1.0e9 / sampleRate / ns; };

        if (! (std::isfinite (prog) && std::isfinite (sil) && prog > 0.0 && sil > 0.0) || s.problem == "non-finite output")
            ok = false;

        if (s.subject.isPeer && prog < fastestPeer)
        {
            fastestPeer = prog;
            fastestPeerName = s.subject.label;
        }

        std::cout << "| " << s.subject.label << " | " << s.subject.format << " | " << fixed (prog, 2, 7) << " | "
                  << fixed (realtime (prog), 0, 6) << " | " << fixed (prog / floorProgramme, 2, 6) << " | "
                  << fixed (sil, 2, 7) << " | " << fixed (realtime (sil), 0, 6) << " | " << fixed (sil / floorSilence, 2, 6)
                  << " | " << fixed (sil / prog, 2, 5) << " |\n";
    }

    std::cout << "\nSettings as the plug-ins read them back:\n";
    for (const auto& s : subjects)
        if (s.instance != nullptr && s.appliedSettings.isNotEmpty())
            std::cout << "  " << s.subject.label << ": " << s.appliedSettings
                      << (s.problem.isNotEmpty() ? " [" + s.problem + "]" : juce::String()) << "\n";

    if (std::isfinite (fastestPeer))
    {
        std::cout << "\nFastest peer: " << fastestPeerName << ", " << juce::String (fastestPeer, 2) << " ns/frame\n";

        for (const auto& s : subjects)
            if (s.instance != nullptr && s.subject.isOurs)
                std::cout << "  " << s.subject.label << ": " << juce::String (median (s.nsPerFrame[0]) / fastestPeer, 3)
                          << " x fastest peer\n";
    }

    if (! ok)
        std::cerr << "tavik-bench-peers: the floor or our plug-in did not load, or a figure is not finite\n";

    return ok ? 0 : 1;
}
