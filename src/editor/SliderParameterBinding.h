#pragma once

#include "editor/ParameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Binds a slider to a parameter: the slider takes the parameter's range,
    interval, skew and default (for double-click), shows and parses text through
    the parameter (its own suffix appended), and wraps every user change in a
    begin/end gesture. Parameter changes reach it through refresh(). Message thread;
    both the parameter and the slider must outlive it. */
class SliderParameterBinding final : public ParameterBinding,
                                     private juce::Slider::Listener
{
public:
    /** Sets `sliderToBind` up from `parameterToBind` and shows the parameter's current value. */
    SliderParameterBinding (juce::RangedAudioParameter& parameterToBind, juce::Slider& sliderToBind);

    /** Stops following the slider; its range and text functions stay as they are. */
    ~SliderParameterBinding() override;

private:
    void showValue (float value) override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;

    JUCE_DECLARE_NON_COPYABLE (SliderParameterBinding)
};
