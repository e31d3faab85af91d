// tavik_engine_driver: a fixed amount of work for instruction-count profiles
// (valgrind --tool=callgrind), where a timed benchmark would pick its own
// iteration count. Runs the processor's block stage, core included, over
// seconds of programme or silence in 512-sample blocks.
//
//   tavik_engine_driver default|heaviest programme|silence [seconds]

#include "processor/OstralTavikProcessor.h"
#include "processor/ParameterIds.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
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
        std::fprintf (stderr, "usage: tavik_engine_driver default|heaviest programme|silence [seconds]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const std::string settings = argv[1], material = argv[2];
    const auto seconds = argc > 3 ? std::stod (argv[3]) : 2.0;
    constexpr double fs = 48000.0;
    constexpr int block = 512;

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

    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto* d = buffer.getWritePointer (c);

            for (int i = 0; i < block; ++i)
            {
                auto& s = noise[c];
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                const auto level = (b / 10 + c) % 5 == 3 ? 0.9f : 0.05f;
                d[i] = material == "silence" ? 0.0f : ((float) (s >> 8) / 8388608.0f - 1.0f) * level;
            }
        }

        processor.processBlock (buffer, midi);
        checksum += (double) buffer.getSample (0, 0) + (double) buffer.getSample (1, block - 1);
    }

    std::printf ("%d blocks, checksum %.6f\n", blocks, checksum);
    return 0;
}
