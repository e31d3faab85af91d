/*
 * Puts a gate between the processor and each listener, and shuts it for single parameters through
 * the held flags. A program raises those flags with holdProgramMove, changes its parameters, then
 * calls programMoved; the next blockStarts lowers the flags and sends the values again through the
 * open gates. stateWillRestore cancels that hand-over. The flags and values cross threads as
 * atomics, while gatesLock guards only the list of gates and is not taken in blockStarts.
 */
#include "processor/HostStateSync.h"

#include <algorithm>

/** Stands between the processor and one of its listeners: every call passes
    but those about a parameter whose program move is held. */
class HostStateSync::Gate final : public juce::AudioProcessorListener
{
public:
    Gate (HostStateSync& s, juce::AudioProcessorListener& l) : sync (s), listener (l) {}

    juce::AudioProcessorListener& target() const noexcept { return listener; }

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
    {
        // The range test comes first because isHeld indexes its array unchecked; a call with an
        // index outside the table passes straight through.
        if (! juce::isPositiveAndBelow (index, Parameters::count) || ! sync.isHeld (index))
            listener.audioProcessorParameterChanged (p, index, value);
    }

    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        listener.audioProcessorChanged (p, details);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        if (! juce::isPositiveAndBelow (index, Parameters::count) || ! sync.isHeld (index))
            listener.audioProcessorParameterChangeGestureBegin (p, index);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        if (! juce::isPositiveAndBelow (index, Parameters::count) || ! sync.isHeld (index))
            listener.audioProcessorParameterChangeGestureEnd (p, index);
    }

private:
    HostStateSync& sync;
    juce::AudioProcessorListener& listener;
};

HostStateSync::HostStateSync (juce::AudioProcessor& p) : processor (p) {}

HostStateSync::~HostStateSync()
{
    const std::scoped_lock lock (gatesLock);

    // The qualified call skips the processor's override, which forwards to removeListener here and
    // would lock gatesLock a second time.
    for (auto& gate : gates)
        processor.juce::AudioProcessor::removeListener (gate.get());
}

void HostStateSync::addListener (juce::AudioProcessorListener* listener)
{
    if (listener == nullptr)
        return;

    const std::scoped_lock lock (gatesLock);

    // A second gate for the same listener would make it hear every call twice.
    if (std::any_of (gates.begin(), gates.end(), [&] (const auto& g) { return &g->target() == listener; }))
        return;

    // The processor keeps a raw pointer to the gate; held by unique_ptr, the gate stays at its
    // address when the vector grows.
    gates.push_back (std::make_unique<Gate> (*this, *listener));
    processor.juce::AudioProcessor::addListener (gates.back().get());
}

void HostStateSync::removeListener (juce::AudioProcessorListener* listener)
{
    const std::scoped_lock lock (gatesLock);
    const auto found = std::find_if (gates.begin(), gates.end(), [&] (const auto& g) { return &g->target() == listener; });

    if (found == gates.end())
        return;

    // Out of the processor's list (under its own lock) before the gate goes.
    processor.juce::AudioProcessor::removeListener (found->get());
    gates.erase (found);
}

void HostStateSync::holdProgramMove (int index, float before, float target) noexcept
{
    heldBefore[(size_t) index].store (before, std::memory_order_relaxed);
    heldTarget[(size_t) index].store (target, std::memory_order_relaxed);
    // Stored last with release, so a block that sees the flag also sees both values.
    held[(size_t) index].store (true, std::memory_order_release);
}

void HostStateSync::programMoved() noexcept
{
    movesPending.store (true, std::memory_order_release);
}

void HostStateSync::stateWillRestore() noexcept
{
    // The flags must fall along with the request, or the gates would stay shut for those
    // parameters with no block due to open them.
    movesPending.store (false, std::memory_order_relaxed);

    for (auto& h : held)
        h.store (false, std::memory_order_release);
}

void HostStateSync::stateRestored() noexcept
{
    // With a block already run since the stop, landAtOnce stays as it is and the new settings
    // glide.
    if (! blockSinceStop.load (std::memory_order_acquire))
        landAtOnce.store (true, std::memory_order_release);
}

void HostStateSync::audioStopped() noexcept
{
    blockSinceStop.store (false, std::memory_order_release);
}

bool HostStateSync::blockStarts() noexcept
{
    // Takes the request once. A block arriving halfway through a program finds none pending and
    // leaves the flags up.
    if (movesPending.exchange (false, std::memory_order_acq_rel))
    {
        const auto& parameters = processor.getParameters();
        // A fixed array needs no allocation on the audio thread, and keeps all the loops below on
        // the same set of parameters.
        std::array<juce::AudioProcessorParameter*, Parameters::count> released {};
        size_t numReleased = 0;

        for (size_t i = 0; i < held.size() && (int) i < parameters.size(); ++i)
            if (held[i].load (std::memory_order_acquire))
                released[numReleased++] = parameters[(int) i];

        // Let go first, so that the gates pass the announcement on; as one
        // gesture, as the program made it.
        for (size_t n = 0; n < numReleased; ++n)
            held[(size_t) released[n]->getParameterIndex()].store (false, std::memory_order_release);

        for (size_t n = 0; n < numReleased; ++n)
            released[n]->beginChangeGesture();

        for (size_t n = 0; n < numReleased; ++n)
        {
            const auto i = (size_t) released[n]->getParameterIndex();
            const auto now = released[n]->getValue();
            // A host replaying, in this block, what it held before the program
            // (Ardour replays a reopened session's values) does not undo it.
            const auto replayed = juce::approximatelyEqual (now, heldBefore[i].load (std::memory_order_relaxed));
            // With 0.25 before and 0.5 as target, a current 0.25 sends 0.5, while a current 0.7 is
            // sent as 0.7.
            released[n]->setValueNotifyingHost (replayed ? heldTarget[i].load (std::memory_order_relaxed) : now);
        }

        for (size_t n = 0; n < numReleased; ++n)
            released[n]->endChangeGesture();
    }

    blockSinceStop.store (true, std::memory_order_release);
    // Reading clears the flag, so one restore makes a single block land at once.
    return landAtOnce.exchange (false, std::memory_order_acq_rel);
}
