#include "dsp/ReductionHold.h"

#include <bit>

void ReductionHold::prepare (int maxWindow)
{
    longest = static_cast<std::uint32_t> (std::max (1, maxWindow));
    // A window reaches back at most `longest` positions, and the blocks it spans.
    const auto capacity = std::bit_ceil (longest + 2 * blockLength);
    const auto blocks = std::bit_ceil (longest / blockLength + 4);
    mask = capacity - 1;
    blockMask = blocks - 1;

    for (auto& lane : lanes)
    {
        lane.values.assign (capacity, 0.0f);
        lane.suffix.assign (capacity, 0.0f);
        lane.blockMin.assign (blocks, 0.0f);
        lane.queue.assign (blocks, 0);
        lane.position = 0;
    }

    length = std::min (length, longest);
    clear();
}

void ReductionHold::setWindow (int samples) noexcept
{
    length = std::clamp (static_cast<std::uint32_t> (std::max (1, samples)), std::uint32_t { 1 }, longest);
}

void ReductionHold::clear() noexcept
{
    for (auto& lane : lanes)
    {
        // A new block starts the new window: nothing before it is read again.
        lane.position = (lane.position + blockLength - 1) & ~(blockLength - 1);
        lane.validFrom = lane.position;
        lane.queueHead = lane.queueTail = 0;
    }

    mirrored = false;
    equalRun = 0;
}

float ReductionHold::push (int ch, float target) noexcept
{
    stopMirroring();
    run<false> (lanes[ch], &target, 1, 1);
    return target;
}

void ReductionHold::stopMirroring() noexcept
{
    if (! mirrored)
        return;

    // The right lane takes up the left's state as it stands (same sizes: no allocation).
    auto& from = lanes[0];
    auto& to = lanes[1];
    std::copy (from.values.begin(), from.values.end(), to.values.begin());
    std::copy (from.suffix.begin(), from.suffix.end(), to.suffix.begin());
    std::copy (from.blockMin.begin(), from.blockMin.end(), to.blockMin.begin());
    std::copy (from.queue.begin(), from.queue.end(), to.queue.begin());
    to.queueHead = from.queueHead;
    to.queueTail = from.queueTail;
    to.position = from.position;
    to.validFrom = from.validFrom;
    to.prefix = from.prefix;
    mirrored = false;
    equalRun = 0;
}
