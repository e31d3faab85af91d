#include "editor/ButtonParameterBinding.h"

ButtonParameterBinding::ButtonParameterBinding (juce::RangedAudioParameter& parameterToBind, juce::Button& buttonToBind)
    : ParameterBinding (parameterToBind),
      button (buttonToBind)
{
    refresh();
    button.addListener (this);
}

ButtonParameterBinding::~ButtonParameterBinding()
{
    button.removeListener (this);
}

void ButtonParameterBinding::showValue (float value)
{
    // Synchronous, so the button's other listeners hear of it as with the framework's attachment; the guard stops the echo.
    button.setToggleState (value >= 0.5f, juce::sendNotificationSync);
}

void ButtonParameterBinding::buttonClicked (juce::Button*)
{
    if (! isShowingParameter())
        setValueFromControlAsGesture (button.getToggleState() ? 1.0f : 0.0f);
}
