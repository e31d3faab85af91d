/*
 * Tests the bindings that tie a slider or a toggle button to a processor parameter. The two
 * directions work differently: a change on the control reaches the parameter at once, wrapped in
 * one gesture, while a change from the host waits until refresh() is called and must not be sent
 * back. ParameterLog records what the parameter's listeners are told, with brackets for a gesture
 * and v for a value, and RepaintCounter shows whether a refresh touched the control. Both are
 * reset or created after the setup, so that they hold the tested step alone.
 */
#include "editor/ButtonParameterBinding.h"
#include "editor/ParameterLog.h"
#include "editor/RepaintCounter.h"
#include "editor/SliderParameterBinding.h"
#include "processor/OstralTavikProcessor.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{
    /** A knob and a switch as the editor sets them up, bound to threshold and rms. */
    struct BoundControls
    {
        // The bindings are member initialisers, so they are already attached when this body sets
        // the styles, the suffix and the bounds.
        explicit BoundControls (OstralTavikProcessor& processor)
            : threshold (*processor.apvts.getParameter (ParameterIds::threshold)),
              rms (*processor.apvts.getParameter (ParameterIds::rms))
        {
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 16);
            knob.setTextValueSuffix (" dB");
            // The 16 px value box lies at the bottom of the 94 px, so the mouse position (35, 40)
            // used below falls on the knob itself.
            knob.setBounds (0, 0, 70, 94);
            // A component that is not visible ignores repaint(), and the refresh test counts
            // repaints.
            knob.setVisible (true);
            pill.setClickingTogglesState (true);
            pill.setBounds (0, 0, 80, 24);
            pill.setVisible (true);
        }

        // The order of the members matters. The bindings are built from the references and
        // controls above them, and being last they are destroyed first, while the controls they
        // are attached to still exist.
        juce::RangedAudioParameter& threshold;
        juce::RangedAudioParameter& rms;
        juce::Slider knob;
        juce::ToggleButton pill;
        SliderParameterBinding knobBinding { threshold, knob };
        ButtonParameterBinding pillBinding { rms, pill };
    };

    // Takes the value in the parameter's own unit, such as -30 dB, and converts it to the 0..1
    // that setValueNotifyingHost expects. The parameter's listeners are told, but no gesture is
    // opened.
    void setFromHost (juce::RangedAudioParameter& parameter, float value)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    // The event counts as a drag when position and downPosition differ. The modifiers default to a
    // held left button; the wheel case passes none.
    juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now, 1, position != downPosition };
    }

    // Throws instead of returning null, so callers can use the reference directly and a missing
    // box fails the test with a message.
    juce::Label& valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;

        throw std::runtime_error ("slider has no value box");
    }
}

TEST (ParameterBinding, SliderTakesRangeIntervalSkewAndDefaultFromItsParameter)
{
    OstralTavikProcessor processor;

    for (const auto* id : { "threshold", "ratio", "attack", "release", "knee", "makeup", "mix", "scHp", "link", "outputTrim", "lookahead" })
    {
        auto& parameter = *processor.apvts.getParameter (id);
        const auto range = parameter.getNormalisableRange();
        juce::Slider slider;
        // Declared after the slider so that it detaches before the slider is destroyed. Each id
        // gets a new pair, so no setting carries over from the previous parameter.
        SliderParameterBinding binding (parameter, slider);

        EXPECT_DOUBLE_EQ (slider.getMinimum(), range.start) << id;
        EXPECT_DOUBLE_EQ (slider.getMaximum(), range.end) << id;
        EXPECT_DOUBLE_EQ (slider.getInterval(), range.interval) << id;
        EXPECT_TRUE (slider.isDoubleClickReturnEnabled()) << id;
        // The parameter stores its default normalised, while the slider works in real units, hence
        // the conversion.
        EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), parameter.convertFrom0to1 (parameter.getDefaultValue())) << id;
        EXPECT_DOUBLE_EQ (slider.getValue(), parameter.convertFrom0to1 (parameter.getValue())) << id;

        // Skewed ranges put the same value at the same place along the knob's travel.
        const auto probe = range.convertFrom0to1 (0.3f);
        // The probe goes back through the range's own conversion instead of being compared with
        // 0.3, which keeps the float rounding of the first conversion out of the result.
        EXPECT_NEAR (slider.valueToProportionOfLength (probe), range.convertTo0to1 (probe), 1.0e-6) << id;
    }
}

TEST (ParameterBinding, SliderShowsAndParsesTextThroughTheParameter)
{
    // Text functions of its own, so the slider's built-in ones would give other answers.
    juce::AudioParameterFloat level (juce::ParameterID { "level", 1 }, "Level", juce::NormalisableRange<float> { -60.0f, 0.0f, 0.5f }, -6.0f,
                                     juce::AudioParameterFloatAttributes()
                                         .withStringFromValueFunction ([] (float v, int) { return v <= -60.0f ? juce::String ("off") : juce::String (v, 1); })
                                         .withValueFromStringFunction ([] (const juce::String& t) { return t.trim() == "off" ? -60.0f : t.getFloatValue(); }));
    juce::Slider slider;
    // Here the suffix is set before the binding, in BoundControls after it. The texts must carry
    // it in both orders.
    slider.setTextValueSuffix (" dB");
    SliderParameterBinding binding (level, slider);

    const struct
    {
        double value;
        const char* text;
    } shown[] = { { -60.0, "off dB" }, { -6.5, "-6.5 dB" }, { 0.0, "0.0 dB" } };

    // The slider adds the suffix to whatever the parameter's function returns, so -60 becomes
    // "off" and then "off dB".
    for (const auto& c : shown)
        EXPECT_EQ (slider.getTextFromValue (c.value), c.text) << c.value;

    // The suffix has to be removed before the parameter's parser sees the text. If "off dB"
    // arrived whole, it would not equal "off" and getFloatValue would turn it into 0 instead of
    // -60.
    const struct
    {
        const char* typed;
        double value;
    } typed[] = { { "off", -60.0 }, { "off dB", -60.0 }, { "-6.5 dB", -6.5 }, { " -12", -12.0 } };

    for (const auto& c : typed)
        EXPECT_DOUBLE_EQ (slider.getValueFromText (c.typed), c.value) << c.typed;
}

TEST (ParameterBinding, ControlChangesReachTheParameterInsideOneGesture)
{
    struct Case
    {
        const char* name;
        // Starting values for both parameters, threshold in dB and rms as 0 or 1. onKnob selects
        // which of the two is logged and compared with expected.
        float thresholdBefore, rmsBefore;
        std::function<void (BoundControls&)> act;
        bool onKnob;
        float expected;
    };

    const Case cases[] = {
        { "knob dragged up 50 px", -18.0f, 0.0f, [] (BoundControls& c)
          {
              // JUCE's default is 250 px of drag for the full travel, so 50 px upwards is a fifth
              // of it. On the threshold's 40 dB that makes 8 dB, from -18 to -10. The press alone
              // changes nothing, which leaves a single v for the one drag.
              c.knob.mouseDown (mouseEvent (c.knob, { 35.0f, 40.0f }, { 35.0f, 40.0f }));
              c.knob.mouseDrag (mouseEvent (c.knob, { 35.0f, -10.0f }, { 35.0f, 40.0f }));
              c.knob.mouseUp (mouseEvent (c.knob, { 35.0f, -10.0f }, { 35.0f, 40.0f }));
          }, true, -10.0f },
        { "knob double-clicked", -30.0f, 0.0f, [] (BoundControls& c)
          { c.knob.mouseDoubleClick (mouseEvent (c.knob, { 35.0f, 40.0f }, { 35.0f, 40.0f })); }, true, -18.0f },
        { "knob wheeled", -30.0f, 0.0f, [] (BoundControls& c)
          {
              // The slider moves by 0.15 of its travel per unit of wheel delta: 0.5 gives 0.075,
              // or 3 dB of 40, from -30 to -27. The event carries no held button because a slider
              // ignores the wheel while one is down.
              juce::MouseWheelDetails wheel {};
              wheel.deltaY = 0.5f;
              c.knob.mouseWheelMove (mouseEvent (c.knob, { 35.0f, 40.0f }, { 35.0f, 40.0f }, {}), wheel);
          }, true, -27.0f },
        { "value typed into the knob's box", -18.0f, 0.0f, [] (BoundControls& c)
          { valueBoxOf (c.knob).setText ("-12.5 dB", juce::sendNotificationSync); }, true, -12.5f },
        // What a click on a toggling button does once the mouse is released over it.
        { "switch clicked on", -18.0f, 0.0f, [] (BoundControls& c)
          { c.pill.setToggleState (! c.pill.getToggleState(), juce::sendNotification); }, false, 1.0f },
        { "switch clicked off", -18.0f, 1.0f, [] (BoundControls& c)
          { c.pill.setToggleState (! c.pill.getToggleState(), juce::sendNotification); }, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        OstralTavikProcessor processor;
        BoundControls controls (processor);
        // Puts the case's starting values in the parameters; the two refreshes then bring the
        // controls to them. Without the refreshes the knob would still show its old value, and the
        // drag and the toggle would start from the wrong place.
        setFromHost (controls.threshold, c.thresholdBefore);
        setFromHost (controls.rms, c.rmsBefore);
        controls.knobBinding.refresh();
        controls.pillBinding.refresh();

        auto& parameter = c.onKnob ? controls.threshold : controls.rms;
        // Created after the setup, or the starting value would be logged as an extra v ahead of
        // the gesture.
        ParameterLog log (parameter);
        c.act (controls);

        EXPECT_EQ (log.text, "[v]") << c.name;
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), c.expected, 1.0e-4f) << c.name;
    }
}

TEST (ParameterBinding, RefreshShowsHostChangesOnlyThenAndOnlyWhenTheyHappened)
{
    OstralTavikProcessor processor;
    BoundControls controls (processor);
    int knobRepaints = 0, pillRepaints = 0;
    // The component takes ownership of the counter, which reports into the local int.
    controls.knob.setCachedComponentImage (new RepaintCounter (knobRepaints));
    controls.pill.setCachedComponentImage (new RepaintCounter (pillRepaints));
    ParameterLog thresholdLog (controls.threshold), rmsLog (controls.rms);

    // Hosts send normalised values; a ramp may leave a switch between its two ends.
    struct Step
    {
        // The two fields use different units: the threshold is converted from dB, while rms goes
        // in normalised as it stands, so that it can lie between off and on.
        float thresholdDb, rmsNormalised;
        bool knobMoves, pillMoves;
    };

    // Each step starts from where the one before it ended. The first repeats the starting values
    // and the fourth repeats the third, so neither may cause a repaint.
    const Step steps[] = {
        { -18.0f, 0.0f, false, false },
        { -30.0f, 0.0f, true, false },
        { -30.0f, 0.7f, false, true },
        { -30.0f, 0.7f, false, false },
        { -12.5f, 0.2f, true, true },
    };

    for (const auto& step : steps)
    {
        const auto knobBefore = controls.knob.getValue();
        const auto pillBefore = controls.pill.getToggleState();

        // From the message thread, where the framework's attachments answered at once.
        setFromHost (controls.threshold, step.thresholdDb);
        controls.rms.setValueNotifyingHost (step.rmsNormalised);
        // The parameter has changed by now, but the control must still show its old value, since
        // only refresh() may move it.
        EXPECT_EQ (controls.knob.getValue(), knobBefore);
        EXPECT_EQ (controls.pill.getToggleState(), pillBefore);

        // Cleared after the host's change and just before the refresh. The change itself is logged
        // as a v, so clearing any earlier would make the echo checks fail.
        knobRepaints = pillRepaints = 0;
        thresholdLog.text.clear();
        rmsLog.text.clear();
        controls.knobBinding.refresh();
        controls.pillBinding.refresh();

        EXPECT_NEAR (controls.knob.getValue(), step.thresholdDb, 1.0e-4);
        // The switch shows on from 0.5 upwards: 0.7 turns it on, 0.2 turns it off.
        EXPECT_EQ (controls.pill.getToggleState(), step.rmsNormalised >= 0.5f);
        EXPECT_EQ (knobRepaints > 0, step.knobMoves) << step.thresholdDb;
        EXPECT_EQ (pillRepaints > 0, step.pillMoves) << step.rmsNormalised;

        // Nothing echoes back to the parameters.
        EXPECT_EQ (thresholdLog.text, "");
        // At 0.7 an echo would do harm: it would write the switch's plain on over the host's
        // in-between value in the middle of a ramp.
        EXPECT_EQ (rmsLog.text, "") << step.rmsNormalised;
    }

    // While the parameter stands still, a refresh leaves the control alone, even where it strayed.
    controls.knob.setValue (-1.0, juce::dontSendNotification);
    // Moving the knob by hand has already caused repaints, so the count starts again before the
    // refresh.
    knobRepaints = 0;
    controls.knobBinding.refresh();
    // The parameter still stands at -12.5 dB from the last step. The knob stays at -1 because
    // refresh() acts on a change of the parameter, not on a difference between parameter and
    // control.
    EXPECT_EQ (controls.knob.getValue(), -1.0);
    EXPECT_EQ (knobRepaints, 0);

    // The counters refer to the local ints, which are destroyed before controls because they were
    // declared after it. Removing the counters here keeps the controls' teardown from counting
    // into dead variables.
    controls.knob.setCachedComponentImage (nullptr);
    controls.pill.setCachedComponentImage (nullptr);
}

TEST (ParameterBinding, ControlKeysStepAlongTheParameterGridAndTravel)
{
    OstralTavikProcessor processor;
    // Ranges the processor's parameters do not offer: smooth has no interval, so there is no grid
    // to step along, and coarse has just three positions, 0, 0.5 and 1.
    juce::AudioParameterFloat smooth (juce::ParameterID { "smooth", 1 }, "Smooth", juce::NormalisableRange<float> { 0.0f, 1.0f }, 0.5f);
    juce::AudioParameterFloat coarse (juce::ParameterID { "coarse", 1 }, "Coarse", juce::NormalisableRange<float> { 0.0f, 1.0f, 0.5f }, 0.5f);

    using K = juce::KeyPress;
    const struct
    {
        juce::RangedAudioParameter* parameter;
        float from;
        K key;
        // An empty value means the key is not a control key and is left for others. That differs
        // from a key that is taken but cannot move any further, such as the right arrow on a mix
        // already at 100, which returns 100.
        std::optional<float> expected;
    } cases[] = {
        { processor.apvts.getParameter (ParameterIds::threshold), -18.0f, K (K::upKey), -17.9f },
        { processor.apvts.getParameter (ParameterIds::threshold), -18.0f, K (K::leftKey), -18.1f },
        { processor.apvts.getParameter (ParameterIds::threshold), -18.0f, K (K::pageDownKey), -22.0f },
        { processor.apvts.getParameter (ParameterIds::threshold), -1.0f, K (K::pageUpKey), 0.0f },
        { processor.apvts.getParameter (ParameterIds::threshold), -30.0f, K (K::backspaceKey), -18.0f },
        { processor.apvts.getParameter (ParameterIds::release), 300.0f, K (K::downKey), 299.0f },
        { processor.apvts.getParameter (ParameterIds::release), 300.0f, K (K::endKey), 1500.0f },
        { processor.apvts.getParameter (ParameterIds::mix), 100.0f, K (K::rightKey), 100.0f },
        { processor.apvts.getParameter (ParameterIds::mix), 50.0f, K (K::homeKey), 0.0f },
        // Without a grid: a hundredth and a tenth of the travel.
        { &smooth, 0.5f, K (K::upKey), 0.51f },
        { &smooth, 0.5f, K (K::pageDownKey), 0.4f },
        // Where a tenth of the travel snaps back to the start, a page still moves one notch.
        { &coarse, 0.0f, K (K::pageUpKey), 0.5f },
        { &coarse, 1.0f, K (K::pageDownKey), 0.5f },
        // Not control keys, or not without a modifier.
        { processor.apvts.getParameter (ParameterIds::threshold), -18.0f, K (K::spaceKey), std::nullopt },
        { processor.apvts.getParameter (ParameterIds::threshold), -18.0f, K (K::tabKey), std::nullopt },
        { processor.apvts.getParameter (ParameterIds::threshold), -18.0f, K (K::upKey, juce::ModifierKeys::commandModifier, 0), std::nullopt },
        { processor.apvts.getParameter (ParameterIds::threshold), -18.0f, K (K::homeKey, juce::ModifierKeys::altModifier, 0), std::nullopt },
    };

    for (const auto& c : cases)
    {
        // Each row sets its own starting point. valueForKey only works out the new value and the
        // test never applies it, so rows do not build on each other.
        c.parameter->setValueNotifyingHost (c.parameter->convertTo0to1 (c.from));
        // An arrow moves one interval, so the threshold goes from -18 to -17.9. A page key moves a
        // tenth of the travel, 4 dB of the threshold's 40, from -18 to -22. Results stay inside
        // the range: page up from -1 stops at 0 instead of reaching 3.
        const auto value = SliderParameterBinding::valueForKey (*c.parameter, c.key);
        const auto label = c.parameter->getParameterID() + " from " + juce::String (c.from) + ": " + c.key.getTextDescription();

        // Has to end the test on a mismatch, because the value is dereferenced below whenever one
        // is expected.
        ASSERT_EQ (value.has_value(), c.expected.has_value()) << label;

        if (c.expected.has_value())
        {
            EXPECT_NEAR (*value, *c.expected, 1.0e-4f) << label;
        }
    }
}
