#pragma once

#include "editor/ParameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Binds a toggling button to an on/off parameter: on when the parameter is at
    0.5 or more; each click sends 1 or 0 inside its own begin/end gesture.
    Parameter changes reach it through refresh(). Message thread; both the
    parameter and the button must outlive it. */
class ButtonParameterBinding final : public ParameterBinding,
                                     private juce::Button::Listener
{
public:
    /** Shows the parameter's current state on `buttonToBind` and starts following its clicks. */
    ButtonParameterBinding (juce::RangedAudioParameter& parameterToBind, juce::Button& buttonToBind);

    /** Stops following the button. */
    ~ButtonParameterBinding() override;

private:
    void showValue (float value) override;

    void buttonClicked (juce::Button*) override;

    juce::Button& button;

    JUCE_DECLARE_NON_COPYABLE (ButtonParameterBinding)
};
