#include "dsp/BlockStage.h"

#include <algorithm>
#include <bit>
#include <cmath>

int BlockStage::lookaheadBudget (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? static_cast<int> (std::lround (lookaheadBudgetSeconds * sampleRate)) : 0;
}

void BlockStage::prepare (double newSampleRate, const Settings& settings)
{
    sampleRate = newSampleRate;
    budget = lookaheadBudget (sampleRate);

    const auto ringSize = std::bit_ceil (static_cast<size_t> (budget + chunkSize));
    for (auto& ring : rings)
        ring.assign (ringSize, 0.0f);
    ringMask = ringSize - 1;

    core.prepareLookahead (budget);
    core.prepare (sampleRate, settings.engine);

    trimGain.reset (sampleRate, 0.05);
    trimGain.setCurrentAndTargetValue (trimTargetGain (settings.trimDb));
    bypassMix.reset (sampleRate, 0.02);
    bypassMix.setCurrentAndTargetValue (settings.bypass ? 1.0f : 0.0f);

    delay = -1;
    startLatency (settings.latencySamples);
    setSettings (settings);
}

void BlockStage::clearDelays() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    writeAt = 0;
    keyInRing = false;
}

void BlockStage::startLatency (int samples) noexcept
{
    const auto next = samples > 0 ? budget : 0;

    if (next == delay)
        return;

    // As a host's restart would: the delay starts empty, and the hold with it.
    delay = next;
    clearDelays();
    core.setLookahead (0);
}

void BlockStage::setSettings (const Settings& settings) noexcept
{
    startLatency (settings.latencySamples);
    core.setSettings (settings.engine);
    trimGain.setTargetValue (trimTargetGain (settings.trimDb));
    bypassMix.setTargetValue (settings.bypass ? 1.0f : 0.0f);

    lookahead = delay > 0 ? std::clamp (static_cast<int> (std::lround (settings.lookaheadMs * 0.001 * sampleRate)), 0, delay)
                          : 0;
    core.setLookahead (lookahead);
}

void BlockStage::snapToTargets() noexcept
{
    core.snapSmoothers();
    trimGain.setCurrentAndTargetValue (trimGain.getTargetValue());
    bypassMix.setCurrentAndTargetValue (bypassMix.getTargetValue());
}

float BlockStage::trimTargetGain (float db) noexcept
{
    // A power per block adds up with small blocks; the trim rarely moves.
    if (! juce::exactlyEqual (db, trimGainDb))
    {
        trimGainDb = db;
        trimGainForDb = juce::Decibels::decibelsToGain (db);
    }

    return trimGainForDb;
}

void BlockStage::delayChunk (float* left, float* right, const float* keyLeft, const float* keyRight, int len,
                             float* detectLeft, float* detectRight) noexcept
{
    // Whole runs at a time: a chunk meets the ring's end at most once.
    const auto size = ringMask + 1;
    const auto write = [this, size] (std::vector<float>& ring, const float* samples, int n)
    {
        const auto first = std::min ((size_t) n, size - writeAt);
        std::copy (samples, samples + first, ring.data() + writeAt);
        std::copy (samples + first, samples + n, ring.data());
    };
    const auto read = [this, size] (const std::vector<float>& ring, int behind, float* out, int n)
    {
        // behind <= budget, and the ring is a chunk longer: the reads never overtake the writes.
        const auto start = (writeAt + size - (size_t) behind) & ringMask;
        const auto first = std::min ((size_t) n, size - start);
        std::copy (ring.data() + start, ring.data() + start + first, out);
        std::copy (ring.data(), ring.data() + (n - (int) first), out + first);
    };

    const auto keyed = keyLeft != nullptr;

    if (keyed != keyInRing)
    {
        // A key just routed (or unrouted): nothing of an earlier one drives the detector.
        std::fill (rings[2].begin(), rings[2].end(), 0.0f);
        std::fill (rings[3].begin(), rings[3].end(), 0.0f);
        keyInRing = keyed;
    }

    write (rings[0], left, len);
    if (right != nullptr)
        write (rings[1], right, len);

    if (keyed)
    {
        write (rings[2], keyLeft, len);
        if (keyRight != nullptr)
            write (rings[3], keyRight, len);
    }

    // The detector runs the look-ahead ahead of the audio it acts on.
    const auto detectorBehind = delay - lookahead;
    read (rings[keyed ? 2 : 0], detectorBehind, detectLeft, len);
    if (detectRight != nullptr)
        read (rings[keyed ? 3 : 1], detectorBehind, detectRight, len);

    read (rings[0], delay, left, len);
    if (right != nullptr)
        read (rings[1], delay, right, len);

    writeAt = (writeAt + (size_t) len) & ringMask;
}

BlockStage::Levels BlockStage::process (float* const* channels, int numChannels, const float* keyLeft,
                                        const float* keyRight, int numSamples, ChunkListener& listener) noexcept
{
    Levels levels;

    if (numSamples <= 0 || numChannels < 1)
        return levels;

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;

    // The block's input peak is the largest of the chunks' input taps: the core
    // measures every sample it reads anyway (with a delay, the audio as it comes out).
    auto inPeak = 0.0f;
    core.startSilenceWatch();
    // The output's magnitude from the core's tap while trim and crossfade leave the
    // samples alone or only scale them; otherwise, or for a NaN, the buffer's own scan.
    auto outPeak = 0.0f;
    auto outPeakFromTaps = numChannels <= 2;

    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const auto len = std::min (chunkSize, numSamples - offset);
        auto* l = left + offset;
        auto* r = right != nullptr ? right + offset : nullptr;
        const auto* kl = keyLeft != nullptr ? keyLeft + offset : nullptr;
        const auto* kr = keyRight != nullptr ? keyRight + offset : nullptr;

        // With the latency on, the detector reads its own delayed copy of the input or the key.
        std::array<float, chunkSize> detectLeft;
        std::array<float, chunkSize> detectRight;

        if (delay > 0)
        {
            const auto twoDetectors = kl != nullptr ? kr != nullptr : r != nullptr;
            delayChunk (l, r, kl, kr, len, detectLeft.data(), twoDetectors ? detectRight.data() : nullptr);
            kl = detectLeft.data();
            kr = twoDetectors ? detectRight.data() : nullptr;
        }

        // The dry signal for the bypass crossfade, unless the crossfade rests fully processed.
        const auto dryNeeded = bypassMix.isSmoothing() || ! juce::exactlyEqual (bypassMix.getTargetValue(), 0.0f);
        std::array<float, chunkSize> dryLeft;
        std::array<float, chunkSize> dryRight;

        if (dryNeeded)
        {
            std::copy (l, l + len, dryLeft.begin());
            if (r != nullptr)
                std::copy (r, r + len, dryRight.begin());
        }

        core.process (l, r, kl, kr, len);
        const auto taps = core.takeChunkTaps();

        // One non-finite input sample would otherwise poison the detector, filter
        // and gain states for good; the next chunk starts from silence instead.
        if (! core.hasFiniteState())
            core.resetState();

        if (! trimGain.isSmoothing() && ! bypassMix.isSmoothing())
        {
            // Both ramps settled: a settled smoother's next value is its target.
            const auto t = trimGain.getTargetValue();
            const auto v = bypassMix.getTargetValue();

            if (juce::exactlyEqual (v, 0.0f))
            {
                // Fully processed: t * x * (1 - 0) + 0 * dry is the trim alone.
                if (! juce::exactlyEqual (t, 1.0f))
                {
                    juce::FloatVectorOperations::multiply (l, t, len);
                    if (r != nullptr)
                        juce::FloatVectorOperations::multiply (r, t, len);
                }

                // Rounding is monotonic and symmetric: the largest |t x| is t times the largest |x|
                // (the trim's gain is positive).
                outPeak = std::max (outPeak, t * taps.outputPeak);
                outPeakFromTaps = outPeakFromTaps && std::isfinite (taps.outputPeak) && t > 0.0f;
            }
            else
            {
                outPeakFromTaps = false;

                for (int j = 0; j < len; ++j)
                    l[j] = t * l[j] * (1.0f - v) + v * dryLeft[(size_t) j];

                if (r != nullptr)
                    for (int j = 0; j < len; ++j)
                        r[j] = t * r[j] * (1.0f - v) + v * dryRight[(size_t) j];
            }
        }
        else
        {
            outPeakFromTaps = false;

            // The ramps first, then the gains, both across vectors.
            std::array<float, chunkSize> trim;
            std::array<float, chunkSize> bypassed;
            trimGain.fill (trim.data(), len);

            if (dryNeeded)
                bypassMix.fill (bypassed.data(), len);

            if (! dryNeeded)
            {
                // Only the trim ramps; the crossfade rests fully processed, and the
                // dry arrays were not filled.
                for (int j = 0; j < len; ++j)
                    l[j] *= trim[(size_t) j];

                if (r != nullptr)
                    for (int j = 0; j < len; ++j)
                        r[j] *= trim[(size_t) j];
            }
            else
            {
                for (int j = 0; j < len; ++j)
                    l[j] = trim[(size_t) j] * l[j] * (1.0f - bypassed[(size_t) j]) + bypassed[(size_t) j] * dryLeft[(size_t) j];

                if (r != nullptr)
                    for (int j = 0; j < len; ++j)
                        r[j] = trim[(size_t) j] * r[j] * (1.0f - bypassed[(size_t) j]) + bypassed[(size_t) j] * dryRight[(size_t) j];
            }
        }

        inPeak = std::max (inPeak, taps.inputPeak);
        // The history's level trace shows what drives the detector, so the threshold line relates to it.
        listener.chunkProcessed (keyLeft != nullptr ? taps.keyPeak : taps.inputPeak, taps.reductionDb);
    }

    // Silence in comes out as zeros whatever the trim and the crossfade do with them.
    if (core.sawOnlySilence() && numChannels <= 2)
        outPeak = 0.0f;
    else if (! outPeakFromTaps)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // As the framework's buffer measures a channel's magnitude.
            const auto range = juce::FloatVectorOperations::findMinAndMax (channels[ch], numSamples);
            outPeak = std::max (outPeak, juce::jmax (range.getStart(), -range.getStart(), range.getEnd(), -range.getEnd()));
        }

    levels.inputPeak = inPeak;
    levels.outputPeak = outPeak;
    return levels;
}
