// The benchmark's floor: a VST3 plug-in whose processBlock does nothing, so the
// peer bench can subtract what hosting alone costs.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    class FloorProcessor final : public juce::AudioProcessor
    {
    public:
        FloorProcessor()
            : juce::AudioProcessor (BusesProperties()
                                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
        }

        const juce::String getName() const override { return "Tavik Bench Floor"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;

        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }

        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return "Default"; }
        void changeProgramName (int, const juce::String&) override {}

        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override
        {
            return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
                && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
        }
    };
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FloorProcessor();
}
