#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Ties one control to one parameter, in the way of the framework's parameter
    attachments but without listening to the parameter: the framework calls a
    parameter's listeners on whichever thread set it, which for host automation
    is the audio thread. The owner calls refresh() on the message thread instead.
    Everything here runs on the message thread. */
class ParameterBinding
{
public:
    virtual ~ParameterBinding() = default;

    /** Shows the parameter's current value on the control if it moved since the
        last refresh; otherwise touches nothing. */
    void refresh();

protected:
    explicit ParameterBinding (juce::RangedAudioParameter& parameterToBind) noexcept;

    /** Puts `value`, in the parameter's own units, on the control. */
    virtual void showValue (float value) = 0;

    /** True while showValue runs, so the control's change callbacks don't echo it back. */
    bool isShowingParameter() const noexcept { return showing; }

    /** Moves the parameter to a control value (parameter units), if it differs,
        inside a gesture the control has already begun. */
    void setValueFromControl (float value);

    /** The same, wrapped in a begin/end gesture pair of its own: for single clicks. */
    void setValueFromControlAsGesture (float value);

    /** Tell the host that the user has taken hold of the control, and let go of it. */
    void beginGesture() { parameter.beginChangeGesture(); }
    void endGesture() { parameter.endChangeGesture(); }

    /** The bound parameter. */
    const juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

private:
    bool differsFromParameter (float normalisedValue) const;

    juce::RangedAudioParameter& parameter;

    std::optional<float> shownValue; // normalised; none until the first refresh
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterBinding)
};
