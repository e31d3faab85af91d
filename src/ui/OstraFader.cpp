/*
 * Exposes a slider to assistive technology with its unit attached to the spoken value.
 * createAccessibilityHandler builds a handler that owns a FaderValue, and both hold a plain
 * reference to the fader, so neither may outlive it. Text entered through a screen reader loses
 * its unit, is parsed by the slider and then takes the same setValue path as a numeric change.
 */
#include "ui/OstraFader.h"

namespace
{
    /** The framework's slider value, read with the fader's unit and set as a drag would. */
    class FaderValue final : public juce::AccessibilityValueInterface
    {
    public:
        explicit FaderValue (OstraFader& faderToRead) : fader (faderToRead) {}

        bool isReadOnly() const override { return false; }

        double getCurrentValue() const override { return fader.getValue(); }

        void setValue (double newValue) override
        {
            // Begin and end around the change, so the host records one gesture.
            const juce::Slider::ScopedDragNotification drag (fader);
            fader.setValue (newValue, juce::sendNotificationSync);
        }

        juce::String getCurrentValueAsString() const override
        {
            return fader.getTextFromValue (fader.getValue()) + fader.getSpokenSuffix();
        }

        void setValueAsString (const juce::String& newValue) override
        {
            const auto unit = fader.getSpokenSuffix().trim();
            auto text = newValue.trim();

            // The unit is matched in either letter case: with the suffix " dB", "-6 db" is cut to
            // "-6 " before parsing. Text without the unit is parsed as it stands.
            if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
                text = text.dropLastCharacters (unit.length());

            setValue (fader.getValueFromText (text));
        }

        AccessibleValueRange getRange() const override
        {
            // An interval of 0 means a continuous slider, which would give no usable step, so a
            // hundredth of the range stands in: 0.6 for a range of -60 to 0.
            const auto interval = fader.getInterval();
            return { { fader.getMinimum(), fader.getMaximum() },
                     interval > 0.0 ? interval : fader.getRange().getLength() * 0.01 };
        }

    private:
        OstraFader& fader;
    };

    class FaderAccessibilityHandler final : public juce::AccessibilityHandler
    {
    public:
        explicit FaderAccessibilityHandler (OstraFader& faderToWrap)
            : juce::AccessibilityHandler (faderToWrap, juce::AccessibilityRole::slider, {},
                                          juce::AccessibilityHandler::Interfaces { std::make_unique<FaderValue> (faderToWrap) }),
              fader (faderToWrap)
        {
        }

        juce::String getHelp() const override { return fader.getTooltip(); }

    private:
        OstraFader& fader;
    };
}

std::unique_ptr<juce::AccessibilityHandler> OstraFader::createAccessibilityHandler()
{
    return std::make_unique<FaderAccessibilityHandler> (*this);
}
