#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/CachedDropShadow.h"
#include "ui/Palette.h"

/** The panel look of the editor: dark surfaces, grey-blue outlines, one accent
    family, and the two embedded typefaces. Install it on the editor so every
    child inherits it; it must outlive every component that uses it.
    Everything here runs on the message thread. */
class OstraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Copies `accents` into the process-wide Palette accent variables, loads the
        embedded typefaces and sets the framework colours. Message thread. */
    explicit OstraLookAndFeel (const AccentSet& accents);

    /** Releases both typefaces. Message thread. */
    ~OstraLookAndFeel() override;

    /** The pixel-style display face at `height` pixels (> 0), for pills, switches and readouts. */
    juce::Font getDisplayFont (float height) const;

    /** Builds a font of `height` pixels (> 0) on `typeface`, or on the framework's
        default typeface when `typeface` is null; no style flags or kerning. Any thread. */
    static juce::Font makeFont (juce::Typeface::Ptr typeface, float height);

    /** The display font at `height` if `component` is currently drawn by an
        OstraLookAndFeel, otherwise `fallback`. Message thread. */
    static juce::Font displayFontFor (juce::Component& component, float height, const juce::Font& fallback);

    //==============================================================================
    /** Square text-button face: accent while pressed, lighter surface under the mouse. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The display face at 18 px, whatever the button height. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    /** The bypass switch: a pulsing red dot with "REC" while processing, a grey dot with "BYPASS" when on. */
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    //==============================================================================
    /** Flat surface box with a 1-px outline and an accent arrow at the right. */
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;

    /** The display face at 20 px. */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    //==============================================================================
    /** The label face at 15 px for every label, whatever font the label holds. */
    juce::Font getLabelFont (juce::Label& label) override;

    //==============================================================================
    /** A vertical fader with an accent fill from the bottom, a zero mark and a metal cap; a
        horizontal slider gets the same fader on its side (see drawSideFader). */
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    /** A dark knob with 21 ticks, an accent value arc and a glowing pointer. */
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    //==============================================================================
    /** Places the tip box beside the pointer, away from the nearer edges, inside `parentArea` (screen pixels). */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;

    /** A dark rounded box with an accent outline and the wrapped tip text. */
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

private:
    friend struct LookAndFeelTestAccess;

    // The tip box is sized and drawn from the same layout, so both must wrap identically.
    static juce::TextLayout layoutTipText (const juce::String& text, juce::Colour colour);

    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr displayTypeface;

    // A horizontal slider's fader: track, fill from the left end and an upright cap at `sliderPos`.
    void drawSideFader (juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, juce::Slider& slider);
    static void paintFaderCap (juce::Graphics& g, const juce::Path& cap, juce::Rectangle<float> capArea, juce::Slider& slider);

    // The knob body (gradient, sheen and rim) over its shadow, for the ellipse `bodyPath`.
    static void drawKnobBody (juce::Graphics& g, const juce::Path& bodyPath);

    // Blurring the shadows was most of a full repaint at 2x. All knobs of one size share a
    // body path, so one cached image of shadow and body, which ignore the value, serves the grid.
    CachedDropShadow knobBody { juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 8, { 0, 3 }), drawKnobBody };
    CachedDropShadow faderCapShadow { juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 5, { 0, 2 }) };
    // Its own cache: the upright cap's shape would otherwise evict the vertical fader's on every paint.
    CachedDropShadow sideFaderCapShadow { juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 5, { 0, 2 }) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstraLookAndFeel)
};
