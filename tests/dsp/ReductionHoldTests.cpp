/*
 * Checks a two-channel sliding-window minimum of gain targets against a plain model that keeps the
 * window in a deque and searches it again for each sample. The first test feeds generated targets
 * in chunks, at window lengths from one sample to the longest prepared, linked and unlinked. The
 * second mixes single pushes with one-frame block calls while it clears, shortens the window and
 * links the channels for a while. Both sides keep history from call to call, so they must get the
 * same targets in the same order.
 */
#include "dsp/ReductionHold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace
{
    /** The deepest of the last `window` targets since the last clear, the obvious way. */
    struct Reference
    {
        std::deque<float> recent;

        float push (float target, size_t window)
        {
            recent.push_back (target);
            // A loop, since a shorter window expires many targets at once: going from a full 300
            // to 50 drops 251 on the next push.
            while (recent.size() > window)
                recent.pop_front();
            // Needs a window of at least 1; at 0 the loop above would leave an empty deque and no
            // element to dereference.
            return *std::min_element (recent.end() - (std::ptrdiff_t) std::min (window, recent.size()), recent.end());
        }
    };

    /** Targets as a detector gives them: runs down and up, plateaus, zeros, steps. */
    std::vector<float> targets (std::uint32_t seed, size_t count)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> step (-3.0f, 3.0f);
        std::vector<float> out (count);
        auto value = 0.0f;
        for (auto& t : out)
        {
            const auto kind = random() % 10;
            // About one draw in ten returns to 0 and one in ten jumps to 0, -20 or -40; the rest
            // move by at most 3, and the clamp at 0 turns rises into plateaus.
            value = kind == 0 ? 0.0f : kind == 1 ? -20.0f * (float) (random() % 3) : std::min (0.0f, value + step (random));
            t = value;
        }
        return out;
    }
}

TEST (ReductionHold, givesTheDeepestTargetOfTheWindowForEveryLengthAndChunking)
{
    constexpr int longest = 3840; // 20 ms at 192 kHz
    for (const auto window : { 1, 2, 15, 16, 17, 33, 241, 960, longest })
        for (const auto chunk : { 1, 7, 16, 128 })
            for (const auto linked : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "window " << window << ", chunks of " << chunk << (linked ? ", linked" : ""));
                ReductionHold hold;
                hold.prepare (longest);
                hold.setWindow (window);
                const auto left = targets (1, 12000), right = linked ? left : targets (2, 12000);
                Reference expectLeft, expectRight;

                for (size_t at = 0; at < left.size(); at += (size_t) chunk)
                {
                    const auto n = std::min ((size_t) chunk, left.size() - at);
                    std::vector<float> frames (2 * n);
                    for (size_t i = 0; i < n; ++i)
                    {
                        frames[2 * i] = left[at + i];
                        frames[2 * i + 1] = right[at + i];
                    }
                    hold.apply (frames.data(), n, linked);
                    for (size_t i = 0; i < n; ++i)
                    {
                        // Exact equality is fair here: a minimum returns one of its inputs, so
                        // nothing is rounded.
                        ASSERT_EQ (frames[2 * i], expectLeft.push (left[at + i], (size_t) window)) << at + i;
                        ASSERT_EQ (frames[2 * i + 1], expectRight.push (right[at + i], (size_t) window)) << at + i;
                    }
                }
            }
}

TEST (ReductionHold, aClearForgetsAShorterWindowCutsAndTheChannelsPartAfterALink)
{
    ReductionHold hold;
    hold.prepare (1000);
    hold.setWindow (300);
    Reference left, right;
    auto window = (size_t) 300;
    const auto a = targets (3, 20000), b = targets (4, 20000);

    for (size_t i = 0; i < a.size(); ++i)
    {
        if (i == 5003)
        {
            hold.clear();
            left = {};
            right = {};
        }
        if (i == 9000)
        {
            hold.setWindow (50);
            window = 50;
        }

        // Linked (equal targets) for a long stretch, then apart again.
        const auto linked = i >= 10000 && i < 15000;
        float frame[2] { a[i], linked ? a[i] : b[i] };
        // Taken before the calls below, which overwrite the frame with their results.
        const auto expectedLeft = left.push (frame[0], window), expectedRight = right.push (frame[1], window);

        // Every third frame goes in through push and the others through apply, so both entry
        // points must work on the same history.
        if (i % 3 == 0)
        {
            frame[0] = hold.push (0, frame[0]);
            frame[1] = hold.push (1, frame[1]);
        }
        else
        {
            hold.apply (frame, 1, linked);
        }

        ASSERT_EQ (frame[0], expectedLeft) << i;
        ASSERT_EQ (frame[1], expectedRight) << i;
    }
}
