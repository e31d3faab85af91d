// Drives the block stage with arbitrary sample data, block sizes, channel counts
// and parameter values. Samples are audio-plausible (up to about ±8000) or one
// of NaN and ±infinity; whenever a block's input, and the input its latency still
// holds back, is finite, its output must be.

#include "fuzz/FuzzSupport.h"

namespace
{
    struct Reader
    {
        const std::uint8_t* data;
        std::size_t size, at = 0;

        bool empty() const noexcept { return at >= size; }
        std::uint8_t byte() noexcept { return at < size ? data[at++] : 0; }
        int word() noexcept { return (int) byte() | ((int) byte() << 8); }
    };

    float sample (Reader& in, float scale)
    {
        const auto code = in.byte();
        if (code == 0xFF)
        {
            const auto which = in.byte() % 3;
            return which == 0 ? std::numeric_limits<float>::quiet_NaN()
                              : (which == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
        }
        return (float) (std::int16_t) (in.word()) / 32768.0f * scale;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = FuzzSupport::processor();
    Reader in { data, size };

    const int channels = 1 + (in.byte() & 1);
    const int blockSize = 1 + in.word() % 4096;
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0, 8000.0 };
    const auto sampleRate = rates[in.byte() % 5];
    const auto scale = std::ldexp (1.0f, (int) (in.byte() % 34) - 20); // 2^-20 .. 2^13

    for (auto* param : p.getParameters())
        param->setValueNotifyingHost ((float) in.byte() / 255.0f);

    p.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    // Where the last non-finite input sample went in: the look-ahead's delay hands
    // it out up to a latency later, as it came.
    std::int64_t position = 0, lastNonFinite = std::numeric_limits<std::int64_t>::min() / 2;

    for (int round = 0; round < 4 && ! in.empty(); ++round)
    {
        bool blockFinite = true;
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto v = in.empty() ? 0.0f : sample (in, scale);
                if (! std::isfinite (v))
                {
                    blockFinite = false;
                    lastNonFinite = position + i;
                }
                buffer.setSample (c, i, v);
            }

        // A parameter moves between blocks, as host automation does.
        if (! in.empty())
            p.getParameters()[in.byte() % Parameters::count]->setValueNotifyingHost ((float) in.byte() / 255.0f);

        p.processBlock (buffer, midi);
        const auto finite = blockFinite && lastNonFinite < position - p.getLatencySamples();
        position += blockSize;

        if (finite)
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        FuzzSupport::fail ("finite input gave non-finite output");

        if (! std::isfinite (p.inputLevelDb.load()) && finite)
            FuzzSupport::fail ("finite input gave a non-finite level");
    }

    return 0;
}
