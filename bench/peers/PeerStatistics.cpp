/*
 * Reduces timing lists to medians and quantiles, formats figures, and times a busy wait for
 * comparison, returning its times sorted as quantile needs them.
 */
#include "PeerStatistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// Takes a copy, so sorting leaves the caller's order alone.
double median (std::vector<double> v)
{
    if (v.empty())
        return std::nan ("");

    std::sort (v.begin(), v.end());
    const auto mid = v.size() / 2;
    return v.size() % 2 == 1 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
}

double quantile (const std::vector<float>& sorted, double q)
{
    if (sorted.empty())
        return std::nan ("");

    // Nearest rank, without interpolation: 0.5 of 5 values gives 2.5, rounded up to rank 3, index
    // 2. The clamp keeps q = 0 on the first value.
    const auto rank = (size_t) std::ceil (q * (double) sorted.size());
    return sorted[std::clamp<size_t> (rank, 1, sorted.size()) - 1];
}

juce::String fixed (double v, int decimals, int width)
{
    return (decimals > 0 ? juce::String (v, decimals) : juce::String (juce::roundToInt (v))).paddedLeft (' ', width);
}

std::vector<float> machineTail (double medianNs, size_t count)
{
    using Clock = std::chrono::steady_clock;
    const auto length = std::chrono::nanoseconds ((long long) std::llround (medianNs));
    std::vector<float> times;
    times.reserve (count);

    for (size_t i = 0; i < count; ++i)
    {
        const auto start = Clock::now();
        auto now = start;

        // Any interruption of the thread lengthens the recorded time, which forms the tail.
        while (now - start < length)
            now = Clock::now();

        times.push_back ((float) std::chrono::duration_cast<std::chrono::nanoseconds> (now - start).count());
    }

    std::sort (times.begin(), times.end());
    return times;
}

