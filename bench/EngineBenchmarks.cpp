#include "dsp/CompressorCore.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    constexpr int chunk = 128;
    constexpr double sampleRate = 48000.0;

    /** Noise at shifting levels with loud bursts, different in each channel. */
    std::vector<float> programme (unsigned seed, int length)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> out ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            const auto section = (i / 4800) % 5;
            const auto level = section == 3 ? 0.9f : 0.02f + 0.08f * (float) section;
            out[(size_t) i] = noise (rng) * level;
        }

        return out;
    }

    void runCore (benchmark::State& state, CompressorSettings settings)
    {
        constexpr int length = 48000;
        const auto sourceL = programme (1, length);
        const auto sourceR = programme (2, length);
        std::vector<float> left (sourceL), right (sourceR);

        CompressorCore core;
        core.prepare (sampleRate, settings);
        int offset = 0;

        for (auto _ : state)
        {
            if (offset + chunk > length)
            {
                offset = 0;
                left = sourceL;
                right = sourceR;
            }

            core.process (left.data() + offset, right.data() + offset, chunk);
            benchmark::DoNotOptimize (left.data());
            offset += chunk;
        }

        state.SetItemsProcessed (state.iterations() * chunk);
        // Seconds per stereo frame; printed with an SI prefix (n = nanoseconds).
        state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * chunk,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

static void corePeak (benchmark::State& state) { runCore (state, {}); }

static void coreRms (benchmark::State& state)
{
    CompressorSettings s;
    s.rmsDetector = true;
    runCore (state, s);
}

static void coreAutoRelease (benchmark::State& state)
{
    CompressorSettings s;
    s.autoRelease = true;
    runCore (state, s);
}

static void coreHeaviest (benchmark::State& state)
{
    CompressorSettings s;
    s.rmsDetector = true;
    s.scHpHz = 120.0f;
    s.autoRelease = true;
    s.autoMakeup = true;
    s.linkPercent = 50.0f;
    s.mixPercent = 70.0f;
    runCore (state, s);
}

BENCHMARK (corePeak);
BENCHMARK (coreRms);
BENCHMARK (coreAutoRelease);
BENCHMARK (coreHeaviest);
BENCHMARK_MAIN();
