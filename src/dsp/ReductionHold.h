#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** The look-ahead's hold: each channel's reduction target becomes the deepest
    target of its last `window` samples, its own included. The detector runs
    that many samples ahead of the audio, so a transient's reduction is in place
    when it reaches the output, and release waits until the peak has passed.

    A monotonic queue per channel: amortised O(1) a sample whatever the window.
    Storage is sized in prepare(); push() neither allocates nor locks. */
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
    float push (int ch, float target) noexcept
    {
        auto& q = lanes[ch];
        // Older targets no deeper than this one can never be the deepest again.
        while (q.tail != q.head && ! (q.value[(q.tail - 1) & mask] < target))
            --q.tail;

        q.value[q.tail & mask] = target;
        q.when[q.tail & mask] = q.now;
        ++q.tail;

        while (q.now - q.when[q.head & mask] >= length)
            ++q.head;

        ++q.now;
        return q.value[q.head & mask];
    }

    /** push() over frames of interleaved left/right targets, in place. */
    void apply (float* interleavedTargets, size_t numFrames) noexcept
    {
        for (size_t i = 0; i < numFrames; ++i)
        {
            interleavedTargets[2 * i] = push (0, interleavedTargets[2 * i]);
            interleavedTargets[2 * i + 1] = push (1, interleavedTargets[2 * i + 1]);
        }
    }

private:
    struct Lane
    {
        std::vector<float> value;
        std::vector<std::uint32_t> when;
        std::uint32_t head = 0, tail = 0, now = 0;
    };

    Lane lanes[2];
    std::uint32_t mask = 0;
    std::uint32_t length = 1;
    std::uint32_t longest = 1;
};
