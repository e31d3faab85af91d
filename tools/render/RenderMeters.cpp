/*
 * Measures levels and gain reduction from blocks of audio. ReductionMeter gathers peaks and
 * squares across add calls until a chunk is full, then finishChunk turns them into one reading and
 * clears them for the next. The caller must call finishChunk once more after the last add, or a
 * short last chunk is lost. Dry, wet and key must be aligned sample for sample.
 */
#include "RenderMeters.h"

#include "RenderPlot.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
    // Chunks quieter than this carry no useful gain-reduction reading.
    constexpr float measureFloor = 1.0e-4f;
}

void LevelMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            // One NaN added to sumOfSquares would make the whole RMS NaN, so such samples stay out
            // of the sum and the count.
            if (! std::isfinite (samples[i]))
            {
                ++nonFinite;
                continue;
            }

            peak = std::max (peak, std::abs (samples[i]));
            pastFullScale += std::abs (samples[i]) > 1.0f ? 1 : 0;
            sumOfSquares += static_cast<double> (samples[i]) * samples[i];
            ++count;
        }
    }
}

double LevelMeter::peakDb() const
{
    return peak > 0.0f ? 20.0 * std::log10 (static_cast<double> (peak)) : minusInfinity;
}

double LevelMeter::rmsDb() const
{
    // The mean square is already a power, hence 10 and not 20: a mean of 0.25 gives about -6 dB.
    return count > 0 && sumOfSquares > 0.0 ? 10.0 * std::log10 (sumOfSquares / static_cast<double> (count)) : minusInfinity;
}

void ReductionMeter::add (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet, int numSamples,
                          const juce::AudioBuffer<float>* key)
{
    // Kept in a member because finishChunk needs it, also when called after the last add.
    if (key != nullptr)
        keyChannels = key->getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; key != nullptr && ch < keyChannels; ++ch)
        {
            const auto k = key->getSample (ch, i);

            if (std::isfinite (k))
            {
                keyPeak = std::max (keyPeak, std::abs (k));
                keySquares += static_cast<double> (k) * k;
            }
        }

        for (int ch = 0; ch < dry.getNumChannels(); ++ch)
        {
            const auto in = dry.getSample (ch, i), out = wet.getSample (ch, i);

            // A non-finite sample says nothing about the gain.
            if (std::isfinite (in) && std::isfinite (out))
            {
                inPeak = std::max (inPeak, std::abs (in));
                outPeak = std::max (outPeak, std::abs (out));
                inSquares += static_cast<double> (in) * in;
            }
        }

        // filled counts frames, not channel samples, and carries over between calls, so a chunk
        // may span several blocks.
        if (++filled == chunk)
            finishChunk();
    }
}

void ReductionMeter::finishChunk()
{
    // Makes the closing call harmless when the last chunk was already full.
    if (filled == 0)
        return;

    auto reductionDb = 0.0;

    // A chunk at or below the floor reads 0 dB, but its time still reaches the plot.
    if (inPeak > measureFloor)
    {
        // Peaks of 0.5 in and 0.25 out give a drop of about 6 dB. The 1.0e-9 limit keeps silent
        // output finite, at -180 dB.
        const auto drop = 20.0 * std::log10 (static_cast<double> (inPeak))
                        - 20.0 * std::log10 (std::max (static_cast<double> (outPeak), 1.0e-9));
        reductionDb = drop + compensationDb;
        largestDb = std::max (largestDb, reductionDb);
    }

    // The counts overlap: a reading of 4 dB adds to both the 1 dB and the 3 dB count.
    for (size_t k = 0; k < std::size (overDb); ++k)
        if (reductionDb > overDb[k])
            samplesOver[k] += filled;

    if (plot != nullptr)
    {
        const auto shown = static_cast<float> (std::max (reductionDb, 0.0));

        // The fifth argument is the number of values behind the squares. add never sets
        // numChannels, so the caller must match it to the dry buffer.
        if (keyChannels > 0)
            plot->addChunk (chunkStart, filled, keyPeak, keySquares, filled * keyChannels, shown);
        else
            plot->addChunk (chunkStart, filled, inPeak, inSquares, filled * numChannels, shown);
    }

    chunkStart += filled;
    inPeak = outPeak = keyPeak = 0.0f;
    inSquares = keySquares = 0.0;
    filled = 0;
}
