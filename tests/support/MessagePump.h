#pragma once

#include <juce_events/juce_events.h>

// The framework's own step of its message loop. The public loop can run only once per
// process (stopping it shuts the queue for good), and one test binary runs many tests.
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace TestMessages
{
    /** Handles whatever arrives for `milliseconds`: window events, timers, posted messages. */
    inline void pump (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

        do
        {
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        while (juce::Time::getMillisecondCounter() < end);
    }
}
