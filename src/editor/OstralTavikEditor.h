#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ButtonParameterBinding.h"
#include "editor/KeyboardNavigation.h"
#include "editor/SliderParameterBinding.h"
#include "editor/TavikView.h"
#include "processor/OstralTavikProcessor.h"
#include "tips/OstraTooltips.h"
#include "ui/FaceplateCache.h"
#include "ui/OstraFader.h"
#include "ui/OstraLadderMeter.h"
#include "ui/OstraLookAndFeel.h"
#include "ui/OstraPillButton.h"
#include "ui/OstraVuArc.h"

#include <array>
#include <memory>
#include <vector>

/** The plug-in window: nine knobs, three pills, the output fader, the bypass
    switch, the external key's pill with its state, the lookahead fader in the
    footer, three meters and the history display on a hardware-style faceplate,
    every control bound to its parameter and carrying a bilingual hover tip.
    Screen readers find every control by name with its value and its tip as help;
    the keyboard reaches every control (see KeyboardNavigation).
    Built, laid out, painted and polled on the message thread. */
class OstralTavikEditor : public juce::AudioProcessorEditor,
                          private juce::Timer
{
public:
    /** The accent family the window is drawn in (the threshold line takes the bright one). */
    static inline const AccentSet& accentColours = Palette::tavikAccents;

    /** Builds the window for `processorToEdit`, which must outlive it. Message thread. */
    explicit OstralTavikEditor (OstralTavikProcessor& processorToEdit);

    /** Stops the poll and uninstalls the look-and-feel before the members go. Message thread. */
    ~OstralTavikEditor() override;

    /** Draws faceplate, vents, screws, wells, artwork, title and footer behind the children,
        copied from images drawn once per size, pixel scale and accent set (FaceplateCache),
        and left out where the history display paints opaquely over it. */
    void paint (juce::Graphics& g) override;

    /** Places every child and the panel rectangles for the current size; integer pixels. */
    void resized() override;

    /** A named group, so screen readers announce the plug-in around its controls. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** One rotary control: the knob, its caption and its parameter binding. */
    struct KnobUnit
    {
        /** The knob with its value box. */
        juce::Slider slider;

        /** The caption above the knob. */
        juce::Label caption;

        /** Binding of `slider` to its parameter; null until set up or when the parameter is missing. */
        std::unique_ptr<SliderParameterBinding> attachment;
    };

private:
    friend struct EditorTestAccess;

    /** Every 33 ms: brings every control up to its parameter, drains the history
        queue into the display, follows the threshold and the detector state, and
        copies the levels into the meters. */
    void timerCallback() override;

    /** Shows each bound parameter's current value on its control, where it moved. */
    void refreshBindings();

    /** Shows whether a key is routed while the switch asks for one; the display follows it. */
    void refreshKeyState();

    void setupKnob (KnobUnit& unit, const Parameters::Row& row);

    /** The lookahead fader with its caption, bound to its parameter; its box reads "OFF" at 0. */
    void setupLookahead();

    /** Places the lookahead caption and fader in the footer, clear of everything else. */
    void layOutLookahead();

    // The lookahead unit: caption, then fader and value box; narrower only where the footer
    // has less room (below the minimum size, or a long maker's address).
    static constexpr int lookaheadCaptionWidth = 84;
    static constexpr int lookaheadBoxWidth = 60;
    static constexpr int lookaheadWidth = 270;

    /** The parameter's hover tip on the control, in both languages. */
    void addTip (juce::SettableTooltipClient& control, const juce::String& parameterId);

    /** The controls in the order Tab visits them and screen readers list them: the knobs row
        by row, the pills, the lookahead fader below them, the output fader, the external key,
        the bypass switch, the language switch. */
    std::vector<juce::Component*> controlsInReadingOrder();

    /** Names every control for screen readers and hides what only decorates or repeats a name. */
    void setUpAccessibility();

    static juce::String footerProductText();
    static juce::String footerHostText();

    /** The artwork of the title, decoded from the plug-in's resources. */
    static juce::Image loadLogoImage();
    static juce::Image loadWordmarkImage();

    /** Draws everything `paint` shows into `g`, at whatever transform `g` has. */
    void paintFaceplate (juce::Graphics& g);

    OstralTavikProcessor& processorRef;
    OstraLookAndFeel lookAndFeel { accentColours };

    // The title's artwork; a null image is left out of the title.
    juce::Image wordmarkImage;
    juce::Image logoImage;

    juce::Rectangle<int> headerPanel;
    juce::Rectangle<int> historyPanel;
    juce::Rectangle<int> knobPanel;
    juce::Rectangle<int> outputPanel;
    juce::Rectangle<int> titleArea;
    juce::Rectangle<int> keyArea;

    // Side of the squares that hold the faceplate's 14-pixel rounded corners.
    static constexpr int faceplateCornerSize = 16;

    FaceplateCache faceplate { [this] (juce::Graphics& g) { paintFaceplate (g); }, faceplateCornerSize };

    TavikView historyView;

    // Threshold, ratio, attack, release, knee, makeup, mix, side-chain high-pass, link.
    std::array<KnobUnit, 9> knobs;

    OstraPillButton autoReleaseButton { "AUTO REL" };
    OstraPillButton autoGainButton { "AUTO GAIN" };
    OstraPillButton detectorButton { "PEAK" };
    std::unique_ptr<ButtonParameterBinding> autoReleaseAttachment;
    std::unique_ptr<ButtonParameterBinding> autoGainAttachment;
    std::unique_ptr<ButtonParameterBinding> detectorAttachment;

    // In the header, beside the meter: whether another track drives the detector, and
    // while it is asked to, whether one is routed.
    OstraPillButton keyButton { "EXT KEY" };
    juce::Label keyState;
    std::unique_ptr<ButtonParameterBinding> keyAttachment;

    juce::Label outputLabel;
    OstraFader outputTrimSlider;
    juce::ToggleButton bypassToggle;
    OstraLadderMeter inputMeter;
    OstraLadderMeter outputMeter;
    OstraVuArc vuArc;
    std::unique_ptr<SliderParameterBinding> outputTrimAttachment;
    std::unique_ptr<ButtonParameterBinding> bypassAttachment;

    // In the footer under the knob panel, the one strip free at every size: the rest of
    // the faceplate was laid out before it and keeps its place.
    juce::Label lookaheadCaption;
    OstraFader lookaheadSlider;
    std::unique_ptr<SliderParameterBinding> lookaheadAttachment;

    // After the controls: its entries refer to them, so it must go first.
    OstraTooltips tooltips { *this };

    // Last: it refers to the controls and to the language switch inside the registry.
    KeyboardNavigation keyboard { *this, controlsInReadingOrder() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstralTavikEditor)
};
