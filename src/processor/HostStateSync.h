#pragma once

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** Keeps what a host learns in step with the programs chosen and the states
    restored, whatever order the host uses.

    A program's parameter moves (values and gestures) are held back from the
    host's listeners (the plug-in wrappers) until the next audio block, where
    they are announced as one gesture. A state restored in between drops them:
    a host that sends its stored program before the state (Ardour does, and
    its wrapper would otherwise hand the program's values back to it as the
    host's own after the first block, even on a run with no samples) learns
    only what the state restored. A program chosen after the state still
    applies in full, over the values from before it that a host replays in
    that same block; any other value set meanwhile stands.

    It also tells the block whether a state was restored while no audio ran
    since the processor was prepared or reset: such a state lands at once,
    with no glide from the settings it replaced. */
class HostStateSync
{
public:
    explicit HostStateSync (juce::AudioProcessor& processor);
    ~HostStateSync();

    /** The processor's addListener and removeListener: each listener hears the
        processor through a gate of this class. Message thread. */
    void addListener (juce::AudioProcessorListener* listener);
    void removeListener (juce::AudioProcessorListener* listener);

    /** Before a program moves a parameter from before to target (normalised):
        the move is kept from the host's listeners until the next block. Any thread. */
    void holdProgramMove (int index, float before, float target) noexcept;
    /** After all of a program's moves: the next block announces them. */
    void programMoved() noexcept;

    /** Before a state replaces the parameters: the held moves are dropped. */
    void stateWillRestore() noexcept;
    /** After it: notes whether the state lands at once. */
    void stateRestored() noexcept;

    /** prepareToPlay or reset(): no audio has run since. */
    void audioStopped() noexcept;

    /** At the start of every block, before the settings are read: announces
        a program's held moves, and returns true when the settings should
        land at once rather than glide. Audio thread. */
    bool blockStarts() noexcept;

    /** True while a program's move of this parameter is kept from the host. */
    bool isHeld (int index) const noexcept { return held[(size_t) index].load (std::memory_order_acquire); }

private:
    class Gate;

    juce::AudioProcessor& processor;
    std::mutex gatesLock;
    std::vector<std::unique_ptr<Gate>> gates;

    std::array<std::atomic<bool>, Parameters::count> held {};
    std::array<std::atomic<float>, Parameters::count> heldBefore {}, heldTarget {};
    std::atomic<bool> movesPending { false };

    std::atomic<bool> blockSinceStop { false };
    std::atomic<bool> landAtOnce { false };

    JUCE_DECLARE_NON_COPYABLE (HostStateSync)
};
