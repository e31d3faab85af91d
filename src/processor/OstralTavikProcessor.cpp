#include "processor/OstralTavikProcessor.h"

#include "editor/OstralTavikEditor.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterIds.h"
#include "processor/NumberText.h"
#include "processor/PluginIdentity.h"
#include "processor/StateBlockCheck.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace
{
#if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
    /** Flush-to-zero and denormals-are-zero for the block, as juce::ScopedNoDenormals, but
        inline and without writing the control register when the host has set both already,
        as most do: with small blocks the two writes add up. */
    class NoDenormals
    {
    public:
        NoDenormals() noexcept
        {
            if ((previous & flags) != flags)
                _mm_setcsr (previous | flags);
        }

        ~NoDenormals()
        {
            if ((previous & flags) != flags)
                _mm_setcsr (previous);
        }

        NoDenormals (const NoDenormals&) = delete;
        NoDenormals& operator= (const NoDenormals&) = delete;

    private:
        static constexpr unsigned int flags = 0x8040; // FTZ and DAZ
        const unsigned int previous = _mm_getcsr();
    };
#else
    using NoDenormals = juce::ScopedNoDenormals;
#endif

    bool isOn (const std::atomic<float>* rawValue) noexcept
    {
        // As the host shows a switch: on from the middle of its range up.
        return rawValue->load (std::memory_order_relaxed) >= 0.5f;
    }

    float load (const std::atomic<float>* rawValue) noexcept
    {
        return rawValue->load (std::memory_order_relaxed);
    }
}

//==============================================================================
OstralTavikProcessor::OstralTavikProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                // The key: optional, so hosts that never route one see the plug-in as before.
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout()),
      raw (findRawParameters (apvts)),
      parameters ([this]
      {
          std::array<juce::RangedAudioParameter*, Parameters::count> byRow {};

          for (size_t i = 0; i < byRow.size(); ++i)
              byRow[i] = apvts.getParameter (Parameters::table[i].id);

          return byRow;
      }())
{
    historyStorage.fill ({ 1.0e-6f, 0.0f }); // -120 dB

    // The latency follows Lookahead crossing 0: at once when it moves on the message
    // thread, otherwise (automation on the audio thread) from this timer.
    apvts.addParameterListener (ParameterIds::lookahead, this);
    startTimerHz (20);
}

OstralTavikProcessor::~OstralTavikProcessor()
{
    stopTimer();
    apvts.removeParameterListener (ParameterIds::lookahead, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout OstralTavikProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : Parameters::table)
    {
        const juce::ParameterID id { row.id, 1 };

        if (row.isSwitch)
            layout.add (std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> { row.start, row.end, row.interval, Parameters::skewOf (row) },
                row.defaultValue, juce::AudioParameterFloatAttributes().withLabel (row.unit)));
    }

    return layout;
}

OstralTavikProcessor::RawParameters OstralTavikProcessor::findRawParameters (juce::AudioProcessorValueTreeState& state)
{
    RawParameters pointers {};

    for (size_t i = 0; i < pointers.size(); ++i)
        pointers[i] = state.getRawParameterValue (Parameters::table[i].id);

    return pointers;
}

namespace
{
    /** One row into the settings; expanded at compile time, so reading them
        all costs what fourteen hand-written loads did. */
    template <size_t I>
    void readRow (const std::array<std::atomic<float>*, Parameters::count>& raw, CompressorSettings& settings) noexcept
    {
        constexpr auto& row = Parameters::table[I];

        if constexpr (row.value != nullptr)
            settings.*row.value = load (raw[I]);
        else if constexpr (row.flag != nullptr)
            settings.*row.flag = isOn (raw[I]);
    }

    template <size_t... I>
    void readRows (const std::array<std::atomic<float>*, Parameters::count>& raw, CompressorSettings& settings, std::index_sequence<I...>) noexcept
    {
        (readRow<I> (raw, settings), ...);
    }
}

CompressorSettings OstralTavikProcessor::readSettings() const noexcept
{
    CompressorSettings s;
    readRows (raw, s, std::make_index_sequence<Parameters::count>());
    return s;
}

BlockStage::Settings OstralTavikProcessor::readBlockSettings (bool hostBypass) const noexcept
{
    BlockStage::Settings settings;
    settings.engine = readSettings();
    settings.trimDb = load (raw[Parameters::outputTrim]);
    settings.bypass = hostBypass || isOn (raw[Parameters::bypass]);
    settings.lookaheadMs = load (raw[Parameters::lookahead]);
    settings.latencySamples = reportedLatency.load (std::memory_order_acquire);
    return settings;
}

int OstralTavikProcessor::latencyForLookahead (double sampleRate) const noexcept
{
    return load (raw[Parameters::lookahead]) > 0.0f ? BlockStage::lookaheadBudget (sampleRate) : 0;
}

void OstralTavikProcessor::updateLatency()
{
    // The timer, a host's state-restoring thread and prepareToPlay may each get here:
    // one at a time, so what the host is told is always the last decision.
    const std::scoped_lock lock (latencyLock);
    const auto rate = preparedRate.load (std::memory_order_relaxed);

    // Until prepared, there is no rate to count the budget in: prepareToPlay reports it.
    if (rate <= 0.0)
        return;

    const auto latency = latencyForLookahead (rate);

    if (latency == reportedLatency.load (std::memory_order_relaxed))
        return;

    // The block stage follows what the host is told, from its next block on.
    reportedLatency.store (latency, std::memory_order_release);
    setLatencySamples (latency);
}

void OstralTavikProcessor::parameterChanged (const juce::String&, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateLatency();
}

void OstralTavikProcessor::timerCallback() { updateLatency(); }

//==============================================================================
const juce::String OstralTavikProcessor::getName() const { return PluginIdentity::name; }

void OstralTavikProcessor::prepareToPlay (double sampleRate, int)
{
    // The latency first: the framework reads it back once this returns.
    {
        const std::scoped_lock lock (latencyLock);
        preparedRate.store (sampleRate, std::memory_order_relaxed);
        const auto latency = latencyForLookahead (sampleRate);
        reportedLatency.store (latency, std::memory_order_release);
        setLatencySamples (latency);
    }

    stage.prepare (sampleRate, readBlockSettings (false));
    firstBlockSincePrepare = true;
    keyConnected.store (getChannelCountOfBus (true, keyBus) > 0, std::memory_order_relaxed);

    hostSync.audioStopped();

    // The editor may be reading the queue right now: ask the consumer to skip
    // everything queued so far rather than resetting it under its feet.
    historySkipTo.store (historyPushed.load (std::memory_order_relaxed), std::memory_order_release);
}

void OstralTavikProcessor::releaseResources() {}

void OstralTavikProcessor::reset()
{
    hostSync.audioStopped();
    stage.clearDelays();
}

void OstralTavikProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The framework's own passes the input on at once and undelayed: right with no
    // latency, as it always was. With the look-ahead's latency the dry input must come
    // out as late as the processed audio, through the Bypass crossfade.
    if (reportedLatency.load (std::memory_order_acquire) == 0 && stage.latency() == 0)
    {
        hostSync.blockStarts();
        juce::AudioProcessor::processBlockBypassed (buffer, midi);
        return;
    }

    runBlock (buffer, true);
}

void OstralTavikProcessor::addListener (juce::AudioProcessorListener* listener) { hostSync.addListener (listener); }

void OstralTavikProcessor::removeListener (juce::AudioProcessorListener* listener) { hostSync.removeListener (listener); }

void OstralTavikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runBlock (buffer, false);
}

void OstralTavikProcessor::runBlock (juce::AudioBuffer<float>& buffer, bool hostBypass) noexcept
{
    const NoDenormals noDenormals;
    const auto landAtOnce = hostSync.blockStarts();

    const auto numSamples = buffer.getNumSamples();
    // The key's channels follow the main input's in the buffer, and come out as they went in.
    // A buffer short of main plus key channels carries no key: the input then drives.
    const auto mainChannels = getMainBusNumInputChannels();
    const auto declaredKeyChannels = getChannelCountOfBus (true, keyBus);
    const auto keyChannels = buffer.getNumChannels() >= mainChannels + declaredKeyChannels ? declaredKeyChannels : 0;
    // With the key's bus enabled, channels past the main bus's are (part of) the key:
    // never compressed as the signal.
    const auto numChannels = declaredKeyChannels > 0 ? std::min (buffer.getNumChannels(), mainChannels)
                                                     : buffer.getNumChannels();

    if (numSamples <= 0 || numChannels < 1)
        return;

    // With the switch on and no key routed, the detector falls back to the input.
    keyConnected.store (keyChannels > 0, std::memory_order_relaxed);
    const auto* keyLeft = keyChannels > 0 && isOn (raw[Parameters::keyInput]) ? buffer.getReadPointer (numChannels) : nullptr;
    const auto* keyRight = keyLeft != nullptr && keyChannels >= 2 ? buffer.getReadPointer (numChannels + 1) : nullptr;

    stage.setSettings (readBlockSettings (hostBypass));

    if (landAtOnce)
        stage.snapToTargets();
    else if (hostBypass && firstBlockSincePrepare)
        stage.snapBypass(); // bypassed from the start: no crossfade out of audio that never played

    firstBlockSincePrepare = false;

    const auto levels = stage.process (buffer.getArrayOfWritePointers(), numChannels, keyLeft, keyRight, numSamples, *this);

    // Two independent readings for the meters: nothing else is ordered by them, and a
    // sequentially consistent store is a full barrier on every block.
    inputLevelDb.store (juce::Decibels::gainToDecibels (levels.inputPeak), std::memory_order_relaxed);
    outputLevelDb.store (juce::Decibels::gainToDecibels (levels.outputPeak), std::memory_order_relaxed);
}

void OstralTavikProcessor::chunkProcessed (float detectorPeak, float reductionDb) noexcept
{
    pushHistory (detectorPeak, reductionDb);
}

void OstralTavikProcessor::pushHistory (float inputPeak, float reductionDb) noexcept
{
    // A full queue (no editor draining it) drops the new record.
    if (historyFifo.getFreeSpace() < 1)
        return;

    {
        const auto scope = historyFifo.write (1);
        historyStorage[(size_t) scope.startIndex1] = { inputPeak, reductionDb };
    }

    historyPushed.store (historyPushed.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void OstralTavikProcessor::skipHistory (juce::uint64 count) noexcept
{
    const auto n = static_cast<int> (std::min<juce::uint64> (count, static_cast<juce::uint64> (historyFifo.getNumReady())));
    historyFifo.finishedRead (n);
    historyTaken += static_cast<juce::uint64> (n);
}

int OstralTavikProcessor::pullHistory (HistoryPoint* dest) noexcept
{
    if (const auto skipTo = historySkipTo.load (std::memory_order_acquire); skipTo > historyTaken)
        skipHistory (skipTo - historyTaken);

    const auto scope = historyFifo.read (std::min (historyFifo.getNumReady(), maxPullCount));

    const auto toPoint = [] (const QueuedChunk& c)
    {
        // No -100 floor here: silence reads about -180.
        return HistoryPoint { 20.0f * std::log10 (std::max (c.inputPeak, 1.0e-9f)), c.reductionDb };
    };
    std::transform (historyStorage.begin() + scope.startIndex1,
                    historyStorage.begin() + scope.startIndex1 + scope.blockSize1, dest, toPoint);
    std::transform (historyStorage.begin() + scope.startIndex2,
                    historyStorage.begin() + scope.startIndex2 + scope.blockSize2, dest + scope.blockSize1, toPoint);

    const auto n = scope.blockSize1 + scope.blockSize2;
    historyTaken += static_cast<juce::uint64> (n);
    return n;
}

void OstralTavikProcessor::discardQueuedHistory() noexcept
{
    skipHistory (static_cast<juce::uint64> (historyFifo.getNumReady()));
}

//==============================================================================
double OstralTavikProcessor::getTailLengthSeconds() const { return 0.0; }
bool OstralTavikProcessor::acceptsMidi() const { return false; }
bool OstralTavikProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* OstralTavikProcessor::createEditor()
{
    return new OstralTavikEditor (*this);
}

bool OstralTavikProcessor::hasEditor() const { return true; }

int OstralTavikProcessor::getNumPrograms() { return static_cast<int> (FactoryPresets::all.size()); }

int OstralTavikProcessor::getCurrentProgram() { return lastChosenProgram.load (std::memory_order_relaxed); }

void OstralTavikProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    lastChosenProgram.store (index, std::memory_order_relaxed);
    const auto& preset = FactoryPresets::all[static_cast<size_t> (index)];

    // Only what the preset changes moves. All the gestures overlap, so a host
    // that records them takes the choice as one change, not one per parameter.
    std::array<std::pair<juce::RangedAudioParameter*, float>, FactoryPresets::soundParameters.size()> moves {};
    size_t numMoves = 0;

    for (const auto parameter : FactoryPresets::soundParameters)
    {
        auto* p = apvts.getParameter (Parameters::row (parameter).id);
        const auto target = p->convertTo0to1 (FactoryPresets::valueOf (preset, parameter));

        if (! juce::exactlyEqual (p->getValue(), target))
            moves[numMoves++] = { p, target };
    }

    const std::span<const std::pair<juce::RangedAudioParameter*, float>> moved (moves.data(), numMoves);

    for (const auto& move : moved)
        hostSync.holdProgramMove (move.first->getParameterIndex(), move.first->getValue(), move.second);

    for (const auto& move : moved)
        move.first->beginChangeGesture();

    for (const auto& move : moved)
        move.first->setValueNotifyingHost (move.second);

    for (const auto& move : moved)
        move.first->endChangeGesture();

    hostSync.programMoved();
}

const juce::String OstralTavikProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, getNumPrograms()) ? FactoryPresets::all[static_cast<size_t> (index)].name
                                                              : juce::String();
}

void OstralTavikProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
namespace
{
    /** The preset chosen last, on the state's root: its number, and its key,
        which stays the preset's own if a later release reorders them. Both are
        absent for Default, so a state that never met a preset saves as it
        always did. */
    const juce::Identifier programKey { "program" }, presetKeyKey { "presetKey" };

    /** The preset a state names: by its key when it has one (an unknown key is
        Default), else by its number, written as plain digits. */
    int programOfState (const juce::XmlElement& xml, int numPrograms)
    {
        if (xml.hasAttribute (presetKeyKey))
            return std::max (0, FactoryPresets::indexOfKey (xml.getStringAttribute (presetKeyKey).toRawUTF8()));

        const auto text = xml.getStringAttribute (programKey);

        if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
            return 0;

        const auto number = text.getIntValue();
        return juce::isPositiveAndBelow (number, numPrograms) ? number : 0;
    }
}

void OstralTavikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
    {
        if (const auto program = getCurrentProgram(); program != 0)
        {
            xml->setAttribute (programKey, program);
            xml->setAttribute (presetKeyKey, FactoryPresets::all[static_cast<size_t> (program)].key);
        }

        copyXmlToBinary (*xml, destData);
    }
}

void OstralTavikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! isSafeToParseStateBlock (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    hostSync.stateWillRestore();
    apvts.replaceState (restoredState (*xml));
    landOnRestoredValues();
    lastChosenProgram.store (programOfState (*xml, getNumPrograms()), std::memory_order_relaxed);
    hostSync.stateRestored();

    // A host may have prepared the plug-in before restoring (Ardour does): a state
    // with the look-ahead on or off tells it the latency now.
    updateLatency();
}

void OstralTavikProcessor::landOnRestoredValues()
{
    // The framework moves a parameter only when the restored value differs from
    // the one it last saw in its own units; a switch a host left between its
    // two values (0.28, say) reads as off there, and would stay at 0.28 for the
    // host. Every parameter lands exactly on the value the state holds.
    static const juce::Identifier valueKey { "value" };
    const auto state = apvts.copyState();

    for (auto* parameter : parameters)
    {
        const auto saved = state.getChildWithProperty ("id", parameter->getParameterID());

        if (! saved.hasProperty (valueKey))
            continue;

        const auto target = parameter->convertTo0to1 (static_cast<float> (saved[valueKey]));

        if (! juce::exactlyEqual (parameter->getValue(), target))
            parameter->setValueNotifyingHost (target);
    }
}

juce::ValueTree OstralTavikProcessor::restoredState (const juce::XmlElement& xml)
{
    // A project file is outside input, and may come from another plug-in or
    // version: only the values of our own "PARAM" children are taken over, into
    // a copy of our own tree, so nothing foreign is ever saved back. A value
    // that is not a finite number keeps the parameter where it is, and a number
    // out of range is clamped to it.
    static const juce::Identifier idKey { "id" }, valueKey { "value" };
    auto state = apvts.copyState();

    // A parameter added after a state was saved is absent from it, and restores at its default.
    for (int i = Parameters::firstReleaseCount; i < Parameters::count; ++i)
    {
        const juce::String id { Parameters::table[(size_t) i].id };
        auto saved = false;

        for (const auto* child : xml.getChildWithTagNameIterator ("PARAM"))
            saved = saved || child->getStringAttribute (idKey) == id;

        if (! saved)
            state.getChildWithProperty (idKey, id).setProperty (valueKey, Parameters::table[(size_t) i].defaultValue, nullptr);
    }

    for (const auto* child : xml.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute (idKey);
        auto* parameter = apvts.getParameter (id);
        auto target = state.getChildWithProperty (idKey, id);

        if (parameter == nullptr || ! target.isValid() || ! child->hasAttribute (valueKey))
            continue;

        if (const auto number = parseFiniteNumber (child->getStringAttribute (valueKey)))
            target.setProperty (valueKey, parameter->getNormalisableRange().getRange().clipValue ((float) *number), nullptr);
    }

    return state;
}

//==============================================================================
bool OstralTavikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // The key, where the host offers one: off, mono or stereo, whatever the main buses carry.
    const auto key = layouts.inputBuses.size() > keyBus ? layouts.getChannelSet (true, keyBus) : juce::AudioChannelSet::disabled();

    if (! key.isDisabled() && key != juce::AudioChannelSet::mono() && key != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output && layouts.inputBuses.size() <= keyBus + 1;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstralTavikProcessor();
}
