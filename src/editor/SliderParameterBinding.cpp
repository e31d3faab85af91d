#include "editor/SliderParameterBinding.h"

namespace
{
    /** The parameter's range in the slider's doubles, keeping its own mapping and snapping. */
    juce::NormalisableRange<double> sliderRangeOf (const juce::RangedAudioParameter& parameter)
    {
        const auto range = parameter.getNormalisableRange();

        // The slider hands back its current ends, so each call maps with a copy that uses them.
        const auto withEnds = [range] (double start, double end)
        {
            auto copy = range;
            copy.start = static_cast<float> (start);
            copy.end = static_cast<float> (end);
            return copy;
        };

        juce::NormalisableRange<double> result {
            static_cast<double> (range.start), static_cast<double> (range.end),
            [withEnds] (double start, double end, double proportion)
            { return static_cast<double> (withEnds (start, end).convertFrom0to1 (static_cast<float> (proportion))); },
            [withEnds] (double start, double end, double value)
            { return static_cast<double> (withEnds (start, end).convertTo0to1 (static_cast<float> (value))); },
            [withEnds] (double start, double end, double value)
            { return static_cast<double> (withEnds (start, end).snapToLegalValue (static_cast<float> (value))); }
        };

        result.interval = static_cast<double> (range.interval);
        result.skew = static_cast<double> (range.skew);
        result.symmetricSkew = range.symmetricSkew;
        return result;
    }
}

SliderParameterBinding::SliderParameterBinding (juce::RangedAudioParameter& parameterToBind, juce::Slider& sliderToBind)
    : ParameterBinding (parameterToBind),
      slider (sliderToBind)
{
    // These capture only the parameter, which outlives the slider, so they may stay after the binding goes.
    auto& p = parameterToBind;
    slider.valueFromTextFunction = [&p] (const juce::String& text)
    {
        return static_cast<double> (p.convertFrom0to1 (p.getValueForText (text)));
    };
    slider.textFromValueFunction = [&p] (double value)
    {
        return p.getText (p.convertTo0to1 (static_cast<float> (value)), 0);
    };

    slider.setDoubleClickReturnValue (true, static_cast<double> (p.convertFrom0to1 (p.getDefaultValue())));
    slider.setNormalisableRange (sliderRangeOf (p));

    refresh();
    slider.addListener (this);
}

SliderParameterBinding::~SliderParameterBinding()
{
    slider.removeListener (this);
}

void SliderParameterBinding::showValue (float value)
{
    // Synchronous, so screen readers hear of it as with the framework's attachment; the guard stops the echo.
    slider.setValue (static_cast<double> (value), juce::sendNotificationSync);
}

void SliderParameterBinding::sliderValueChanged (juce::Slider*)
{
    if (! isShowingParameter())
        setValueFromControl (static_cast<float> (slider.getValue()));
}

void SliderParameterBinding::sliderDragStarted (juce::Slider*)
{
    beginGesture();
}

void SliderParameterBinding::sliderDragEnded (juce::Slider*)
{
    endGesture();
}
