#include "dsp/CompressorCore.h"
#include "processor/OstralTavikProcessor.h"

#include "AutomationSteps.h"
#include "RunBenchmarks.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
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

    /** Seconds per frame, printed with an SI prefix (n = nanoseconds). */
    void countPerFrame (benchmark::State& state, int framesPerIteration)
    {
        state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * framesPerIteration,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    /** One block through the processor, timed alone. */
    void timedBlock (benchmark::State& state, OstralTavikProcessor& processor, juce::AudioBuffer<float>& buffer,
                     const std::function<void()>& alsoTimed = {})
    {
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        if (alsoTimed)
            alsoTimed();
        processor.processBlock (buffer, midi);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    /** Nothing drains the history queue here; an editor would, every so often. */
    void drainHistoryNowAndThen (OstralTavikProcessor& processor, std::int64_t& blocks)
    {
        if (++blocks % 1024 == 0)
        {
            std::array<HistoryPoint, OstralTavikProcessor::maxPullCount> sink;
            while (processor.pullHistory (sink.data()) > 0) {}
        }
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
        countPerFrame (state, chunk);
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

/** The whole block stage (settings, core, trim and bypass, meters, history) at
    the default settings, in host blocks of state.range(0) samples: what a small
    host block costs per frame beside a large one, without a plug-in wrapper.
    state.range(1) is the automation: 0 none, 1 every parameter moving every
    block, a step and back (switches flip, the rest move 1 % of their range), as
    a host automates them, 2 every parameter held at the step, 3 as 1 with the
    framework's delivery of the changes (setter and listeners) timed too, as a
    plug-in wrapper does it inside the block; otherwise setting the parameters is
    not timed. With state.range(2) set, the material is ten seconds of digital
    silence after each second of programme, and only the silence is timed: the
    reduction releases through it. */
static void blockStage (benchmark::State& state)
{
    const auto block = (int) state.range (0);
    const auto automated = state.range (1) == 1 || state.range (1) == 3;
    const auto deliveryTimed = state.range (1) == 3;
    const auto silence = state.range (2) != 0;
    constexpr int programmeLength = 48000;
    const auto programmeL = programme (1, programmeLength);
    const auto programmeR = programme (2, programmeLength);
    const auto length = silence ? 10 * programmeLength : programmeLength;
    const auto sourceL = silence ? std::vector<float> ((size_t) length) : programmeL;
    const auto sourceR = silence ? std::vector<float> ((size_t) length) : programmeR;

    OstralTavikProcessor processor;
    const auto& parameters = processor.getParameters();
    const AutomationSteps steps (processor);
    const auto& held = steps.held;
    const auto& moved = steps.moved;

    if (state.range (1) == 2)
        for (int i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost (moved[(size_t) i]);

    processor.setPlayConfigDetails (2, 2, sampleRate, block);
    processor.prepareToPlay (sampleRate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int offset = 0;
    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        if (offset + block > length || (silence && blocks == 0))
        {
            offset = 0;

            for (int p = 0; silence && p + block <= programmeLength; p += block)
            {
                buffer.copyFrom (0, 0, programmeL.data() + p, block);
                buffer.copyFrom (1, 0, programmeR.data() + p, block);
                processor.processBlock (buffer, midi);
            }
        }

        // Fresh input each block, as from a host; the copy is a small part of the time.
        buffer.copyFrom (0, 0, sourceL.data() + offset, block);
        buffer.copyFrom (1, 0, sourceR.data() + offset, block);

        const auto deliver = [&]
        {
            for (int i = 0; automated && i < parameters.size(); ++i)
                parameters[i]->setValueNotifyingHost ((blocks % 2 == 0 ? moved : held)[(size_t) i]);
        };

        if (! deliveryTimed)
            deliver();

        timedBlock (state, processor, buffer, deliveryTimed ? std::function<void()> (deliver) : std::function<void()>());
        offset += block;
        drainHistoryNowAndThen (processor, blocks);
    }

    countPerFrame (state, block);
}

/** The block stage at the default settings in host blocks of 512 samples, with
    state.range(0) = 0 as it runs without a key (no side-chain bus), 1 with a
    stereo key routed and the External Key switch on: what the key costs. */
static void keyedBlockStage (benchmark::State& state)
{
    constexpr int block = 512;
    constexpr int length = 48000;
    const auto keyed = state.range (0) != 0;
    const std::array<std::vector<float>, 4> sources { programme (1, length), programme (2, length),
                                                      programme (3, length), programme (4, length) };

    OstralTavikProcessor processor;

    if (keyed)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (OstralTavikProcessor::keyBus) = juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
        processor.getParameters()[Parameters::keyInput]->setValueNotifyingHost (1.0f);
    }

    processor.prepareToPlay (sampleRate, block);
    const auto channels = keyed ? 4 : 2;
    juce::AudioBuffer<float> buffer (channels, block);
    int offset = 0;
    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        if (offset + block > length)
            offset = 0;

        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, sources[(size_t) c].data() + offset, block);

        timedBlock (state, processor, buffer);
        offset += block;
        drainHistoryNowAndThen (processor, blocks);
    }

    countPerFrame (state, block);
}

/** The block stage at the default settings in host blocks of 512 samples, with
    state.range(0) = 0 without the look-ahead and 5 with 5 ms of it (the delay
    lines, the detector's own delayed copy and the hold): what it costs. */
static void lookaheadBlockStage (benchmark::State& state)
{
    constexpr int block = 512;
    constexpr int length = 48000;
    const std::array<std::vector<float>, 2> sources { programme (1, length), programme (2, length) };

    OstralTavikProcessor processor;
    auto* lookahead = processor.apvts.getParameter ("lookahead");
    lookahead->setValueNotifyingHost (lookahead->convertTo0to1 ((float) state.range (0)));
    processor.prepareToPlay (sampleRate, block);
    juce::AudioBuffer<float> buffer (2, block);
    int offset = 0;
    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        if (offset + block > length)
            offset = 0;

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, sources[(size_t) c].data() + offset, block);

        timedBlock (state, processor, buffer);
        offset += block;
        drainHistoryNowAndThen (processor, blocks);
    }

    countPerFrame (state, block);
}

BENCHMARK (corePeak);
BENCHMARK (coreRms);
BENCHMARK (coreAutoRelease);
BENCHMARK (coreHeaviest);
BENCHMARK (blockStage)
    ->ArgNames ({ "block", "automated", "silence" })
    ->ArgsProduct ({ { 16, 64, 512 }, { 0, 1, 2, 3 }, { 0 } })
    ->ArgsProduct ({ { 16, 512 }, { 0 }, { 1 } })
    ->UseManualTime();
BENCHMARK (keyedBlockStage)->ArgName ("key")->Arg (0)->Arg (1)->UseManualTime();
BENCHMARK (lookaheadBlockStage)->ArgName ("ms")->Arg (0)->Arg (5)->UseManualTime();

int main (int argc, char** argv)
{
    // The processor's parameters need JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    return runBenchmarks (argc, argv);
}
