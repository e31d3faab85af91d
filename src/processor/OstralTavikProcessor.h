#pragma once

#include "dsp/BlockStage.h"
#include "dsp/HistoryPoint.h"
#include "dsp/CompressorSettings.h"
#include "processor/HostStateSync.h"
#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <mutex>

/** The plug-in's audio processor: parameters, state, latency, and the wiring
    of the block stage (dsp/) to the host's buffers and the editor's meters. */
class OstralTavikProcessor : public juce::AudioProcessor,
                             private juce::AudioProcessorValueTreeState::Listener,
                             private juce::Timer,
                             private BlockStage::ChunkListener
{
public:
    OstralTavikProcessor();
    ~OstralTavikProcessor() override;

    /** The parameters in host order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** The host stopped processing: a state restored before the next block lands
        at once, and the look-ahead's delay plays nothing from before. */
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** The host's own bypass: the Bypass crossfade to the dry input, delayed by the
        same latency, and a program's moves still reach the host. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** Every listener (a wrapper, a host) hears the processor through HostStateSync. */
    void addListener (juce::AudioProcessorListener* listener) override;
    void removeListener (juce::AudioProcessorListener* listener) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    /** The factory presets (FactoryPresets::all), "Default" first. */
    int getNumPrograms() override;
    /** The preset chosen last (0 until one is); the state keeps it, so a host that
        sends its stored program again after reopening a session changes nothing. */
    int getCurrentProgram() override;
    /** Sets the sound parameters to the preset's values, as one gesture; Bypass
        and routing stay. The host hears the moves from the next block on, unless
        a state restored before it replaces them. Message thread, or the host's
        state-restoring thread. */
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The current values of the parameters the engine reads. Any thread. */
    CompressorSettings readSettings() const noexcept;

    /** Copies up to 256 of the oldest queued history records into dest and
        returns how many; records queued before the last prepareToPlay are
        skipped. Message thread only (the single consumer). */
    int pullHistory (HistoryPoint* dest) noexcept;

    /** Drops every record queued so far, so a newly opened editor starts from
        the most recent audio. Message thread only (the single consumer). */
    void discardQueuedHistory() noexcept;

    /** Largest number of records pullHistory hands out per call. */
    static constexpr int maxPullCount = 256;
    /** Capacity of the history queue; it holds at most one less. */
    static constexpr int historyCapacity = 4096;
    /** Chunk length of the block stage, in samples. */
    static constexpr int chunkSize = BlockStage::chunkSize;

    /** The latency the plug-in reports for the current Lookahead at a rate: the
        look-ahead's fixed budget while it is above 0, else none. */
    int latencyForLookahead (double sampleRate) const noexcept;

    juce::AudioProcessorValueTreeState apvts;

    /** The side-chain input bus, which carries the key. */
    static constexpr int keyBus = 1;

    /** True while the host routes a key (the side-chain bus is enabled); the
        External Key switch then makes it drive the detector. Any thread. */
    bool isKeyConnected() const noexcept { return keyConnected.load (std::memory_order_relaxed); }

    /** Peak of the last block before and after processing, dBFS, floored at -100. */
    std::atomic<float> inputLevelDb { -100.0f };
    std::atomic<float> outputLevelDb { -100.0f };

private:
    /** Each parameter's value in the tree, by its row in Parameters::table. */
    using RawParameters = std::array<std::atomic<float>*, Parameters::count>;

    static RawParameters findRawParameters (juce::AudioProcessorValueTreeState&);
    BlockStage::Settings readBlockSettings (bool hostBypass) const noexcept;
    void runBlock (juce::AudioBuffer<float>& buffer, bool hostBypass) noexcept;
    void chunkProcessed (float detectorPeak, float reductionDb) noexcept override;
    /** Reports the latency the Lookahead asks for, if it changed. Never the audio thread. */
    void updateLatency();
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;
    void pushHistory (float inputPeak, float reductionDb) noexcept;
    void skipHistory (juce::uint64 count) noexcept;
    juce::ValueTree restoredState (const juce::XmlElement& xml);
    void landOnRestoredValues();

    const RawParameters raw;
    /** The parameters by row, for the host-facing normalised values. */
    const std::array<juce::RangedAudioParameter*, Parameters::count> parameters;
    std::atomic<bool> keyConnected { false };
    BlockStage stage;
    /** The latency last reported to the host; the block stage delays by it. */
    std::atomic<int> reportedLatency { 0 };
    /** The rate of the last prepareToPlay (the host's own may not be set in every host). */
    std::atomic<double> preparedRate { 0.0 };
    // Recursive: telling the host may make it restart the plug-in (prepareToPlay) right there.
    std::recursive_mutex latencyLock; // never taken on the audio thread
    bool firstBlockSincePrepare = true; // audio thread, and prepareToPlay
    juce::AbstractFifo historyFifo { historyCapacity };
    /** A chunk as the audio thread queues it: the history record's logarithm is
        left to the consumer, off the audio thread. */
    struct QueuedChunk
    {
        float inputPeak;
        float reductionDb;
    };
    std::array<QueuedChunk, historyCapacity> historyStorage;
    // Only the consumer may move the queue's read position, so prepareToPlay
    // (a producer-side call) publishes how far to skip instead of resetting it.
    // Counts of records ever queued and ever taken out; they never wrap in practice.
    std::atomic<juce::uint64> historyPushed { 0 };
    std::atomic<juce::uint64> historySkipTo { 0 };
    juce::uint64 historyTaken = 0; // consumer only
    std::atomic<int> lastChosenProgram { 0 };
    HostStateSync hostSync { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstralTavikProcessor)
};
