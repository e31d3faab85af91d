/*
 * Turns finished measurements into Markdown tables on standard output and returns a verdict on
 * them. Subjects are read by position as well as by flag: the first is the floor that the others
 * are divided by, and the second sets the length of the busy-wait row. The per-material table has
 * to come first, because its loop also finds the fastest peers that the next section divides by.
 * Subjects without an instance get a row in that table and are skipped afterwards. The busy-wait
 * row is the one thing timed here, while the report prints.
 */
#include "PeerReport.h"

#include "PeerStatistics.h"

#include <cmath>
#include <iostream>
#include <limits>

// Compares exactly, so even the smallest difference counts as moved. The loop is bounded by
// heldValues, so movedValues must be at least as long.
int movedCount (const Subject& s)
{
    int n = 0;
    for (size_t p = 0; p < s.heldValues.size(); ++p)
        n += juce::exactlyEqual (s.movedValues[p], s.heldValues[p]) ? 0 : 1;
    return n;
}


bool printReport (const std::vector<Subject>& subjects, const std::vector<Material>& materials, const Options& options)
{
    // Cleared by a median that is not finite and positive, or by the non-finite output problem. A
    // missing subject leaves it unchanged.
    auto ok = true;

    // The floor is the first subject.
    const auto floorMedian = [&] (size_t m)
    {
        // Without a floor instance this is NaN, which carries through the division into the x
        // floor column instead of giving a ratio to a wrong base.
        return subjects.front().instance != nullptr ? median (subjects.front().nsPerFrame[m]) : std::nan ("");
    };

    std::cout << "tavik-bench-peers: " << options.seconds << " s of each material at " << mainRate << " Hz, stereo, "
              << options.rounds << " rounds; medians of ns per stereo frame spent in processBlock, "
              << mainBlock << "-sample blocks\n\n";

    std::cout << "| plug-in | format |";
    for (const auto& m : materials)
        std::cout << " " << m.name << " | x floor |";
    std::cout << " silence/programme |\n|---|---|";
    for (size_t m = 0; m < materials.size(); ++m)
        std::cout << "---:|---:|";
    std::cout << "---:|\n";

    // Infinity lets the first finite peer median win; a material still at infinity after the loop
    // had no usable peer.
    std::vector<double> fastestPeer (materials.size(), std::numeric_limits<double>::infinity());
    std::vector<juce::String> fastestPeerName (materials.size());

    for (auto& s : subjects)
    {
        if (s.instance == nullptr)
        {
            std::cout << "| " << s.subject.label << " | " << s.subject.format << " | missing: " << s.problem << " |\n";
            continue;
        }

        std::cout << "| " << s.subject.label << " | " << s.subject.format << " |";

        for (size_t m = 0; m < materials.size(); ++m)
        {
            const auto ns = median (s.nsPerFrame[m]);

            // A subject with no timings for a material has a NaN median, so it fails here as well.
            if (! (std::isfinite (ns) && ns > 0.0))
                ok = false;

            // A NaN median compares false and is never picked; on a tie the earlier subject stays.
            if (s.subject.isPeer && ns < fastestPeer[m])
            {
                fastestPeer[m] = ns;
                fastestPeerName[m] = s.subject.label;
            }

            std::cout << " " << fixed (ns, 2) << " | " << fixed (ns / floorMedian (m), 2) << " |";
        }

        // Relies on the order of materials: programme at index 0 and silence at index 2. A result
        // of 0.50 means a silent frame takes half the time.
        std::cout << " " << fixed (median (s.nsPerFrame[2]) / median (s.nsPerFrame[0]), 2) << " |\n";

        if (s.problem == "non-finite output")
            ok = false;
    }

    std::cout << "\nOurs against the fastest peer on each material:\n";
    for (size_t m = 0; m < materials.size(); ++m)
    {
        if (! std::isfinite (fastestPeer[m]))
            continue;

        std::cout << "  " << materials[m].name << ": fastest peer " << fastestPeerName[m] << ", "
                  << fixed (fastestPeer[m], 2) << " ns/frame;";
        // Below 1 is faster than the peer: 80 ns against 100 ns prints 0.800x.
        for (const auto& s : subjects)
            if (s.instance != nullptr && s.subject.isOurs)
                std::cout << " " << s.subject.label << " " << fixed (median (s.nsPerFrame[m]) / fastestPeer[m], 3) << "x;";
        std::cout << "\n";
    }

    std::cout << "\nSingle blocks on the programme, all rounds (microseconds), and p99.9 against the median. The first\n"
                 "block of each pass, after the other plug-ins have run, is left out of those and shown apart (median):\n\n"
              << "| plug-in | block | median | p99 | p99.9 | max | p99.9/median | first block |\n"
                 "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (size_t t = 0; t < std::size (tailBlocks); ++t)
        for (const auto& s : subjects)
        {
            // The empty check has to precede the row, since back() on an empty vector is
            // undefined.
            if (s.instance == nullptr || s.blockNs[t].empty())
                continue;

            // Must already be in ascending order: quantile picks by rank, and back() is printed as
            // the maximum.
            const auto& times = s.blockNs[t];
            const auto us = [] (double ns) { return fixed (ns / 1000.0, 2); };
            std::cout << "| " << s.subject.label << " | " << tailBlocks[t] << " | " << us (quantile (times, 0.5)) << " | "
                      << us (quantile (times, 0.99)) << " | " << us (quantile (times, 0.999)) << " | "
                      << us (times.back()) << " | " << fixed (quantile (times, 0.999) / quantile (times, 0.5), 2) << " | "
                      << us (quantile (s.firstBlockNs[t], 0.5)) << " |\n";
        }

    if (const auto& ours = subjects[1]; ours.instance != nullptr && ! ours.blockNs[0].empty())
    {
        // Waits once per block measured, so both rows' quantiles rest on equally many samples. The
        // wait does no processing, so its spread shows what the machine alone adds.
        const auto times = machineTail (quantile (ours.blockNs[0], 0.5), ours.blockNs[0].size());
        const auto us = [] (double ns) { return fixed (ns / 1000.0, 2); };
        std::cout << "| machine: busy wait as long as " << ours.subject.label << "'s median | " << mainBlock << " | "
                  << us (quantile (times, 0.5)) << " | " << us (quantile (times, 0.99)) << " | "
                  << us (quantile (times, 0.999)) << " | " << us (times.back()) << " | "
                  << fixed (quantile (times, 0.999) / quantile (times, 0.5), 2) << " | |\n";
    }

    std::cout << "\nEvery parameter moving every block between its setting and a nearby value (programme, " << mainBlock
              << "-sample blocks), against both sets of values held still, in the same rounds:\n\n"
              << "| plug-in | parameters moved | held ns/frame | moved values held | automated | x held | x mean of both held |\n"
                 "|---|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& s : subjects)
    {
        // Here the floor is recognised by its label, not its position, so the label must keep this
        // prefix.
        if (s.instance == nullptr || s.subject.label.startsWith ("floor"))
            continue;

        const auto held = median (s.heldNsPerFrame), moved = median (s.movedNsPerFrame),
                   automated = median (s.automatedNsPerFrame);
        // The last ratio allows for the two sets of values differing in cost. With 100 held, 140
        // moved and 150 automated, it gives 1.50 against held but 1.25 against their mean of 120.
        std::cout << "| " << s.subject.label << " | " << movedCount (s) << " of " << s.instance->getParameters().size()
                  << " | " << fixed (held, 2) << " | " << fixed (moved, 2) << " | " << fixed (automated, 2) << " | "
                  << fixed (automated / held, 2) << " | " << fixed (automated / (0.5 * (held + moved)), 2) << " |\n";
    }

    std::cout << "\nSample rate and block size, ns per stereo frame on the programme (minus the floor: the plug-in's own):\n\n"
              << "| plug-in |";
    for (const auto& c : scalingCases)
        std::cout << " " << c.sampleRate / 1000.0 << " kHz / " << c.blockSize << " |";
    std::cout << "\n|---|";
    for (size_t c = 0; c < std::size (scalingCases); ++c)
        std::cout << "---:|";
    std::cout << "\n";

    for (const auto& s : subjects)
    {
        if (s.instance == nullptr || s.subject.isPeer)
            continue;

        std::cout << "| " << s.subject.label << " |";
        for (size_t c = 0; c < std::size (scalingCases); ++c)
        {
            const auto ns = median (s.scalingNs[c]);
            // The floor is taken from the same rate and block size, so the difference in brackets
            // leaves only the plug-in's own time.
            const auto floorNs = median (subjects.front().scalingNs[c]);
            std::cout << " " << fixed (ns, 2) << (s.subject.isOurs ? " (" + fixed (ns - floorNs, 2) + ")" : juce::String()) << " |";
        }
        std::cout << "\n";
    }

    std::cout << "\nSettings as the plug-ins read them back:\n";
    for (const auto& s : subjects)
        if (s.instance != nullptr && s.appliedSettings.isNotEmpty())
            std::cout << "  " << s.subject.label << ": " << s.appliedSettings
                      << (s.problem.isNotEmpty() ? " [" + s.problem + "]" : juce::String()) << "\n";

    return ok;
}
