// tavik_engine_driver: a fixed amount of work for instruction-count profiles
// (valgrind --tool=callgrind), where a timed benchmark would pick its own
// iteration count. Runs the processor's block stage, core included, over
// seconds of programme, silence or both in turn, in blocks of 512 samples or
// the size given. "automated" is the default settings with every parameter
// moved a step and back on alternate blocks, as a host's automation arrives.
//
//   tavik_engine_driver default|heaviest|automated programme|silence|gaps [seconds [block]]

#include "processor/OstralTavikProcessor.h"
#include "processor/ParameterIds.h"

#include "AutomationSteps.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    std::uint64_t fnv (std::uint64_t hash, float value)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof bits);
        return (hash ^ bits) * 0x100000001b3ull;
    }

    void set (OstralTavikProcessor& p, const juce::String& id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
}

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: tavik_engine_driver default|heaviest|automated programme|silence|gaps [seconds [block]]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const std::string settings = argv[1], material = argv[2];
    const auto seconds = argc > 3 ? std::stod (argv[3]) : 2.0;
    constexpr double fs = 48000.0;
    const auto block = argc > 4 ? std::max (1, std::stoi (argv[4])) : 512;

    OstralTavikProcessor processor;

    if (settings == "heaviest")
    {
        namespace id = ParameterIds;
        set (processor, id::rms, 1.0f);
        set (processor, id::scHp, 120.0f);
        set (processor, id::autoRelease, 1.0f);
        set (processor, id::autoMakeup, 1.0f);
        set (processor, id::link, 50.0f);
        set (processor, id::mix, 70.0f);
    }

    processor.setPlayConfigDetails (2, 2, fs, block);
    processor.prepareToPlay (fs, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::uint32_t noise[2] { 0x1234567u, 0x7654321u };
    const auto blocks = (int) (seconds * fs / block);
    double checksum = 0.0;
    // FNV-1a over every output sample's bits: equal hashes mean bit-identical output.
    // The same over the level meters and the history records.
    std::uint64_t hash = 0xcbf29ce484222325ull, meterHash = hash;
    std::array<HistoryPoint, OstralTavikProcessor::maxPullCount> history;

    const auto& parameters = processor.getParameters();
    const AutomationSteps steps (processor);
    const auto& held = steps.held;
    const auto& moved = steps.moved;

    for (int b = 0; b < blocks; ++b)
    {
        if (settings == "automated")
            for (int i = 0; i < parameters.size(); ++i)
                parameters[i]->setValueNotifyingHost ((b % 2 == 0 ? moved : held)[(size_t) i]);

        for (int c = 0; c < 2; ++c)
        {
            auto* d = buffer.getWritePointer (c);

            for (int i = 0; i < block; ++i)
            {
                auto& s = noise[c];
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                const auto level = (b * block / 5120 + c) % 5 == 3 ? 0.9f : 0.05f;
                // Gaps: each 4 s of programme ends in 3 s of digital silence, where the
                // detector comes to rest while the reduction still releases.
                const auto silent = material == "silence"
                                    || (material == "gaps" && ((std::int64_t) b * block + i) % 192000 >= 48000);
                d[i] = silent ? 0.0f : ((float) (s >> 8) / 8388608.0f - 1.0f) * level;
            }
        }

        processor.processBlock (buffer, midi);
        checksum += (double) buffer.getSample (0, 0) + (double) buffer.getSample (1, block - 1);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                hash = fnv (hash, buffer.getSample (c, i));

        // What the meters and the history display would read after this block.
        meterHash = fnv (fnv (meterHash, processor.inputLevelDb.load()), processor.outputLevelDb.load());
        for (int n; (n = processor.pullHistory (history.data())) > 0;)
            for (int i = 0; i < n; ++i)
                meterHash = fnv (fnv (meterHash, history[(size_t) i].inputDb), history[(size_t) i].reductionDb);
    }

    std::printf ("%d blocks, checksum %.6f, output hash %016llx, meter hash %016llx\n", blocks, checksum,
                 (unsigned long long) hash, (unsigned long long) meterHash);
    return 0;
}
