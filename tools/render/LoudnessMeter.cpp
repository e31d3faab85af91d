#include "LoudnessMeter.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();

    // BS.1770's offset between K-weighted mean square (in dB) and LUFS.
    constexpr double loudnessOffset = 0.691;

    /** libebur128 gives -HUGE_VAL for silence and can hand back NaN for an
        empty gate; both mean "no figure". */
    double orMinusInfinity (double value)
    {
        return std::isfinite (value) ? value : minusInfinity;
    }
}

void LoudnessMeter::StateDeleter::operator() (ebur128_state* s) const noexcept
{
    ebur128_destroy (&s);
}

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate)
    : channels (numChannels),
      hop (static_cast<size_t> (std::max (1.0, std::round (sampleRate / 10.0)))),
      maxShortTerm (minusInfinity),
      maxMomentary (minusInfinity)
{
    // The histogram keeps the gating memory fixed however long the file is.
    const auto mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_M
                    | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

    if (numChannels >= 1 && numChannels <= 2 && sampleRate >= 1.0)
        state.reset (ebur128_init (static_cast<unsigned int> (numChannels), static_cast<unsigned long> (sampleRate), mode));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (state == nullptr || numSamples <= 0)
        return;

    const auto count = static_cast<size_t> (numSamples) * static_cast<size_t> (channels);

    if (interleaved.size() < count)
        interleaved.resize (count);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* source = buffer.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto sample = source[i];
            interleaved[static_cast<size_t> (i * channels + ch)] = std::isfinite (sample) ? sample : 0.0f;
        }
    }

    // Split at every 100 ms so each window's loudness is read as it completes.
    size_t done = 0;
    const auto frames = static_cast<size_t> (numSamples);

    while (done < frames)
    {
        const auto n = std::min (frames - done, hop - sinceRead);
        addFrames (interleaved.data() + done * static_cast<size_t> (channels), n);
        done += n;
        sinceRead += n;

        if (sinceRead == hop)
        {
            sinceRead = 0;
            readWindows();
        }
    }
}

void LoudnessMeter::readWindows()
{
    // Asking the library for the 3 s window every 100 ms would sum 3 s of
    // samples each time, several times the cost of the filtering. The windows
    // are whole 100 ms steps, so their energy is the mean of the steps'.
    double step = 0.0;

    if (ebur128_loudness_window (state.get(), 100, &step) != EBUR128_SUCCESS)
        return;

    newest = (newest + 1) % stepEnergies.size();
    stepEnergies[newest] = std::isfinite (step) ? std::pow (10.0, (step + loudnessOffset) / 10.0) : 0.0;

    const auto loudnessOf = [this] (size_t count)
    {
        auto sum = 0.0;

        for (size_t k = 0; k < count; ++k)
            sum += stepEnergies[(newest + stepEnergies.size() - k) % stepEnergies.size()];

        const auto mean = sum / static_cast<double> (count);
        return mean > 0.0 ? 10.0 * std::log10 (mean) - loudnessOffset : minusInfinity;
    };

    // Before the file has filled a window the missing steps count as silence,
    // as in the library's own readings.
    maxMomentary = std::max (maxMomentary, loudnessOf (4));
    maxShortTerm = std::max (maxShortTerm, loudnessOf (stepEnergies.size()));
}

void LoudnessMeter::addFrames (const float* interleavedFrames, size_t frames)
{
    ebur128_add_frames_float (state.get(), interleavedFrames, frames);
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures result { minusInfinity, minusInfinity, maxShortTerm, maxMomentary, minusInfinity };

    if (state == nullptr)
        return result;

    double value = 0.0;

    if (ebur128_loudness_global (state.get(), &value) == EBUR128_SUCCESS)
        result.integratedLufs = orMinusInfinity (value);

    // A file too short or too quiet for a range has none, rather than 0 LU.
    if (ebur128_loudness_range (state.get(), &value) == EBUR128_SUCCESS && std::isfinite (result.integratedLufs))
        result.rangeLu = std::isfinite (value) ? value : minusInfinity;

    double peak = 0.0;

    for (int ch = 0; ch < channels; ++ch)
    {
        double channelPeak = 0.0;

        if (ebur128_true_peak (state.get(), static_cast<unsigned int> (ch), &channelPeak) == EBUR128_SUCCESS)
            peak = std::max (peak, channelPeak);
    }

    result.truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : minusInfinity;
    return result;
}
