#include "editor/ParameterBinding.h"

ParameterBinding::ParameterBinding (juce::RangedAudioParameter& parameterToBind) noexcept
    : parameter (parameterToBind)
{
}

void ParameterBinding::refresh()
{
    const auto value = parameter.getValue();

    // An unchanged parameter leaves the control alone: no repaint, and no overwriting what the user is doing.
    if (shownValue.has_value() && juce::exactlyEqual (*shownValue, value))
        return;

    shownValue = value;
    const juce::ScopedValueSetter<bool> guard (showing, true);
    showValue (parameter.convertFrom0to1 (value));
}

void ParameterBinding::setValueFromControl (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);

    if (! differsFromParameter (normalised))
        return;

    parameter.setValueNotifyingHost (normalised);

    // Show what the parameter kept at once, as the framework's attachment does.
    refresh();
}

void ParameterBinding::setValueFromControlAsGesture (float value)
{
    if (! differsFromParameter (parameter.convertTo0to1 (value)))
        return;

    beginGesture();
    setValueFromControl (value);
    endGesture();
}

bool ParameterBinding::differsFromParameter (float normalisedValue) const
{
    return ! juce::approximatelyEqual (parameter.getValue(), normalisedValue);
}
