#pragma once

#include "editor/ParameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Binds a slider to a parameter: the slider takes the parameter's range,
    interval, skew and default (for double-click), shows and parses text through
    the parameter (its own suffix appended), and wraps every user change in a
    begin/end gesture. While the slider has the keyboard focus, the arrow keys,
    Page Up/Down, Home/End and Delete/Backspace move it (see valueForKey), each
    press one gesture. Parameter changes reach it through refresh(). Message thread;
    both the parameter and the slider must outlive it. */
class SliderParameterBinding final : public ParameterBinding,
                                     private juce::Slider::Listener,
                                     private juce::KeyListener
{
public:
    /** Sets `sliderToBind` up from `parameterToBind` and shows the parameter's current value. */
    SliderParameterBinding (juce::RangedAudioParameter& parameterToBind, juce::Slider& sliderToBind);

    /** Stops following the slider and its keys; its range and text functions stay as they are. */
    ~SliderParameterBinding() override;

    /** Where `key` moves `parameter` from its current value, in the parameter's units, or
        nothing for a key that is not a control key or comes with a modifier. Up/Right and
        Down/Left: one interval (a hundredth of the travel without one); Page Up/Down: a
        tenth of the travel, at least one interval; Home/End: the ends; Delete/Backspace:
        the default. Results lie on the parameter's grid, inside its range. */
    static std::optional<float> valueForKey (const juce::RangedAudioParameter& parameter, const juce::KeyPress& key);

private:
    void showValue (float value) override;

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;

    JUCE_DECLARE_NON_COPYABLE (SliderParameterBinding)
};
