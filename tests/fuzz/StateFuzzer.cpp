// Restores arbitrary bytes as a host project's state: no crash, no hang, no
// sanitizer report, and never a non-finite or out-of-range setting afterwards.

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = FuzzSupport::processor();

    // Inputs that do not look like a state block are taken as the XML inside
    // one, so the fuzzer spends its time on the values rather than the header.
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
    {
        p.setStateInformation (data, (int) size);
    }
    else
    {
        juce::MemoryOutputStream block;
        block.write ("VC2!", 4);
        block.writeInt ((int) size);
        block.write (data, size);
        block.writeByte (0);
        p.setStateInformation (block.getData(), (int) block.getDataSize());
    }

    FuzzSupport::checkSettings (p);

    // And the engine takes the restored settings without producing non-finite audio.
    p.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    for (int i = 0; i < 128; ++i)
    {
        buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.3f));
        buffer.setSample (1, i, (i % 16 == 0) ? 0.9f : -0.01f);
    }
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                FuzzSupport::fail ("non-finite output after a restore");

    return 0;
}
