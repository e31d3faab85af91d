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
    slider.addKeyListener (this);
}

SliderParameterBinding::~SliderParameterBinding()
{
    slider.removeKeyListener (this);
    slider.removeListener (this);
}

std::optional<float> SliderParameterBinding::valueForKey (const juce::RangedAudioParameter& parameter, const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return std::nullopt;

    const auto& range = parameter.getNormalisableRange();
    const auto current = parameter.convertFrom0to1 (parameter.getValue());

    // Along the knob's travel rather than in units, so skewed ranges step evenly.
    const auto alongTravel = [&] (float proportion)
    {
        const auto moved = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (current) + proportion);
        return range.snapToLegalValue (range.convertFrom0to1 (moved));
    };

    const auto notch = [&] (float direction)
    {
        if (range.interval > 0.0f)
            return range.snapToLegalValue (current + direction * range.interval);

        return alongTravel (direction * 0.01f);
    };

    // Near an end of a coarse grid a tenth of the travel can snap back to where it started.
    const auto leap = [&] (float direction)
    {
        const auto moved = alongTravel (direction * 0.1f);
        return juce::exactlyEqual (moved, current) ? notch (direction) : moved;
    };

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return notch (1.0f);

    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return notch (-1.0f);

    if (code == juce::KeyPress::pageUpKey)
        return leap (1.0f);

    if (code == juce::KeyPress::pageDownKey)
        return leap (-1.0f);

    if (code == juce::KeyPress::homeKey)
        return range.start;

    if (code == juce::KeyPress::endKey)
        return range.end;

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return parameter.convertFrom0to1 (parameter.getDefaultValue());

    return std::nullopt;
}

bool SliderParameterBinding::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Keys typed into the value box reach the slider too, when the text editor leaves them.
    if (! slider.isEnabled() || ! slider.hasKeyboardFocus (false))
        return false;

    const auto value = valueForKey (getParameter(), key);

    if (! value.has_value())
        return false;

    // Taken even when the value stays (at an end), so the host does not act on the key as well.
    setValueFromControlAsGesture (*value);
    return true;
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
