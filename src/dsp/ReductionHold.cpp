#include "dsp/ReductionHold.h"

#include <algorithm>
#include <bit>

void ReductionHold::prepare (int maxWindow)
{
    longest = static_cast<std::uint32_t> (std::max (1, maxWindow));
    // A queue holds at most one more entry than the window before it trims its head.
    const auto capacity = std::bit_ceil (longest + 1);
    mask = capacity - 1;

    for (auto& q : lanes)
    {
        q.value.assign (capacity, 0.0f);
        q.when.assign (capacity, 0);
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
    for (auto& q : lanes)
        q.head = q.tail = q.now = 0;
}
