#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/** The look-ahead's hold: each channel's reduction target becomes the deepest
    target of its last `window` samples, its own included. The detector runs
    that many samples ahead of the audio, so a transient's reduction is in place
    when it reaches the output, and release waits until the peak has passed.

    The window's minimum in a few steps a sample whatever its length, without a
    branch on the signal: the targets are kept in blocks of 16; a window is the
    tail of its oldest block (each completed block keeps its suffix minima),
    the whole blocks in between (a queue of block minima) and the head of the
    current block (a running minimum). Storage is sized in prepare(); nothing
    else allocates or locks. */
class ReductionHold
{
public:
    /** Room for windows up to maxWindow samples. Not on the audio thread. */
    void prepare (int maxWindow);

    /** The hold's length in samples (1: no hold), at most prepare's maxWindow.
        A shorter window takes effect at once; a longer one fills as samples come. */
    void setWindow (int samples) noexcept;

    int window() const noexcept { return static_cast<int> (length); }

    /** Forgets every target: the next sample starts a new window. */
    void clear() noexcept;

    /** Channel ch's held target after target (a reduction in dB, zero or negative). */
    float push (int ch, float target) noexcept;

    /** push() over frames of interleaved left/right targets, in place. With
        sameTargets (both channels' targets equal, as fully linked ones are) the
        right channel, once its window holds what the left's does, is not kept twice. */
    void apply (float* interleavedTargets, size_t numFrames, bool sameTargets) noexcept;

private:
    static constexpr std::uint32_t blockLength = 16;

    struct Lane
    {
        std::vector<float> values;   ///< the targets, by position
        std::vector<float> suffix;   ///< in completed blocks: the minimum from here to the block's end
        std::vector<float> blockMin; ///< by block index
        std::vector<std::uint32_t> queue; ///< block indices, their minima rising from the head
        std::uint32_t queueHead = 0, queueTail = 0;
        std::uint32_t position = 0;  ///< of the next target
        std::uint32_t validFrom = 0; ///< block-aligned: nothing before it counts
        float prefix = 0.0f;         ///< the current block's minimum so far
    };

    template <bool both>
    void run (Lane& lane, float* targets, size_t numFrames, size_t stride) noexcept;
    void stopMirroring() noexcept;

    Lane lanes[2];
    std::uint32_t mask = 0, blockMask = 0;
    std::uint32_t length = 1;
    std::uint32_t longest = 1;
    /** The right lane is the left's copy and is not run; how many equal targets in a row so far. */
    bool mirrored = false;
    std::uint32_t equalRun = 0;
};

// Inline: the kernels call it between their recursions, which a call would make spill.
template <bool both>
inline void ReductionHold::run (Lane& lane, float* targets, size_t numFrames, size_t stride) noexcept
{
    auto* values = lane.values.data();
    auto* suffix = lane.suffix.data();
    auto* blockMin = lane.blockMin.data();
    auto* queue = lane.queue.data();
    auto position = lane.position, queueHead = lane.queueHead, queueTail = lane.queueTail;
    auto prefix = lane.prefix;
    const auto validFrom = lane.validFrom, span = length - 1;
    const auto m = mask, bm = blockMask;
    const auto signedDistance = [] (std::uint32_t from, std::uint32_t to) { return static_cast<std::int32_t> (to - from); };

    for (size_t i = 0; i < numFrames; ++i, ++position)
    {
        const auto target = targets[i * stride];
        values[position & m] = target;
        const auto offset = position & (blockLength - 1);
        prefix = offset == 0 ? target : std::min (prefix, target);

        auto start = position - span;
        if (signedDistance (validFrom, start) < 0)
            start = validFrom;

        const auto startBlock = start / blockLength, block = position / blockLength;
        float held;

        if (startBlock == block)
        {
            // The window lies in the current block: at most 16 values.
            held = target;
            for (auto p = start; p != position; ++p)
                held = std::min (held, values[p & m]);
        }
        else
        {
            // Blocks that slid out of the window leave the queue.
            while (queueHead != queueTail && signedDistance (queue[queueHead & bm], startBlock) >= 0)
                ++queueHead;

            held = std::min (suffix[start & m], prefix);
            if (queueHead != queueTail)
                held = std::min (held, blockMin[queue[queueHead & bm] & bm]);
        }

        targets[i * stride] = held;
        if constexpr (both)
            targets[i * stride + 1] = held;

        if (offset == blockLength - 1)
        {
            // The block is complete: its suffix minima, and its minimum into the queue.
            const auto first = position - offset;
            auto running = values[position & m];
            suffix[position & m] = running;
            for (auto k = blockLength - 1; k-- > 0;)
            {
                running = std::min (running, values[(first + k) & m]);
                suffix[(first + k) & m] = running;
            }

            blockMin[block & bm] = running;
            while (queueTail != queueHead && ! (blockMin[queue[(queueTail - 1) & bm] & bm] < running))
                --queueTail;
            queue[queueTail & bm] = block;
            ++queueTail;
        }
    }

    lane.position = position;
    lane.queueHead = queueHead;
    lane.queueTail = queueTail;
    lane.prefix = prefix;
}

inline void ReductionHold::apply (float* interleavedTargets, size_t numFrames, bool sameTargets) noexcept
{
    if (sameTargets && mirrored)
    {
        run<true> (lanes[0], interleavedTargets, numFrames, 2);
        return;
    }

    if (! sameTargets)
    {
        stopMirroring();
        equalRun = 0;
    }

    run<false> (lanes[0], interleavedTargets, numFrames, 2);
    run<false> (lanes[1], interleavedTargets + 1, numFrames, 2);

    if (sameTargets)
    {
        // A window's worth of equal targets leaves both lanes answering alike
        // (their clocks advance together): from then on one is enough.
        equalRun += static_cast<std::uint32_t> (numFrames);
        mirrored = equalRun > longest + blockLength;
    }
}
