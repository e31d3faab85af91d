#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ButtonParameterBinding.h"
#include "editor/KeyboardNavigation.h"
#include "editor/SliderParameterBinding.h"
#include "editor/TavikView.h"
#include "processor/OstralTavikProcessor.h"
#include "tips/OstraTooltips.h"
#include "ui/OstraFader.h"
#include "ui/OstraLadderMeter.h"
#include "ui/OstraLookAndFeel.h"
#include "ui/OstraPillButton.h"
#include "ui/OstraVuArc.h"

#include <array>
#include <memory>
#include <vector>

/** The plug-in window: nine knobs, three pills, the output fader, the bypass
    switch, three meters and the history display on a hardware-style faceplate,
    every control bound to its parameter and carrying a bilingual hover tip.
    Screen readers find every control by name with its value and its tip as help;
    the keyboard reaches every control (see KeyboardNavigation).
    Built, laid out, painted and polled on the message thread. */
class OstralTavikEditor : public juce::AudioProcessorEditor,
                          private juce::Timer
{
public:
    /** The accent family the window is drawn in (the threshold line takes the bright one). */
    static inline const AccentSet accentColours { juce::Colour (0xffffe16au), juce::Colour (0xffd9a81fu), juce::Colour (0xffebc44fu) };

    /** Builds the window for `processorToEdit`, which must outlive it. Message thread. */
    explicit OstralTavikEditor (OstralTavikProcessor& processorToEdit);

    /** Stops the poll and uninstalls the look-and-feel before the members go. Message thread. */
    ~OstralTavikEditor() override;

    /** Draws faceplate, vents, screws, wells, artwork, title and footer behind the children,
        copied from an image drawn once per size, pixel scale and accent set, and left out
        where the history display paints opaquely over it. */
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

    void setupKnob (KnobUnit& unit, const juce::String& parameterId, const juce::String& captionText,
                    const juce::String& suffix, const char* englishTip, const char* spanishTip);

    /** The controls in the order Tab visits them and screen readers list them: the knobs row
        by row, the pills, the fader, the bypass switch, the language switch. */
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

    /** The faceplate drawn at `scale` into a new image with alpha. */
    juce::Image renderFaceplate (float scale);

    /** Draws the faceplate at `scale` and keeps the parts of it that paint copies. */
    void buildFaceplateCache (float scale, const std::array<juce::uint32, 3>& accents);
    void dropFaceplateCache();

    /** The physical pixels of the faceplate at `scale` that the history display always covers. */
    juce::Rectangle<int> faceplateHole (float scale) const;

    /** Copies the faceplate image, drawn at `scale`, into `g` where its clip allows. */
    void drawFaceplateCache (juce::Graphics& g, float scale);

    /** Where the faceplate drawn at `scale` is fully opaque: all of it but the rounded corners
        and, where the size does not come out at whole pixels, the ragged right or bottom edge. */
    juce::RectangleList<int> faceplateOpaqueArea (float scale) const;

    /** The shared accent tones the faceplate is drawn with, as packed ARGB. */
    static std::array<juce::uint32, 3> currentAccents() noexcept;

    OstralTavikProcessor& processorRef;
    OstraLookAndFeel lookAndFeel { accentColours };

    juce::Rectangle<int> headerPanel;
    juce::Rectangle<int> historyPanel;
    juce::Rectangle<int> knobPanel;
    juce::Rectangle<int> outputPanel;
    juce::Rectangle<int> titleArea;

    // The faceplate is costly to draw (large gradients, shaped text) yet changes only
    // with the size, the pixel scale and the process-wide accents, while the timer
    // repaints parts of it 30 times a second: it is drawn once and copied after that.
    // It is kept without alpha (3 bytes a pixel) but for the few translucent parts, and
    // without the hole under the history display, which always covers it: a whole copy with
    // alpha and one without came to 48 MB at 1700 x 1000 on a 2x display.
    struct FaceplatePart
    {
        juce::Rectangle<int> area; ///< where it lies, in the faceplate's physical pixels
        juce::Image pixels;
    };

    std::vector<FaceplatePart> faceplateParts; ///< opaque, without alpha
    std::vector<FaceplatePart> faceplateEdges; ///< the corners and any ragged edge, with alpha
    juce::Rectangle<int> faceplateCacheBounds; ///< the whole faceplate's physical pixels
    float faceplateCacheScale = 0.0f;
    std::array<juce::uint32, 3> faceplateCacheAccents {};
    bool faceplateCacheEnabled = true;

    // Side of the squares that hold the faceplate's 14-pixel rounded corners.
    static constexpr int faceplateCornerSize = 16;

    TavikView historyView;

    // Threshold, ratio, attack, release, knee, makeup, mix, side-chain high-pass, link.
    std::array<KnobUnit, 9> knobs;

    OstraPillButton autoReleaseButton { "AUTO REL" };
    OstraPillButton autoGainButton { "AUTO GAIN" };
    OstraPillButton detectorButton { "PEAK" };
    std::unique_ptr<ButtonParameterBinding> autoReleaseAttachment;
    std::unique_ptr<ButtonParameterBinding> autoGainAttachment;
    std::unique_ptr<ButtonParameterBinding> detectorAttachment;

    juce::Label outputLabel;
    OstraFader outputTrimSlider;
    juce::ToggleButton bypassToggle;
    OstraLadderMeter inputMeter;
    OstraLadderMeter outputMeter;
    OstraVuArc vuArc;
    std::unique_ptr<SliderParameterBinding> outputTrimAttachment;
    std::unique_ptr<ButtonParameterBinding> bypassAttachment;

    // After the controls: its entries refer to them, so it must go first.
    OstraTooltips tooltips { *this };

    // Last: it refers to the controls and to the language switch inside the registry.
    KeyboardNavigation keyboard { *this, controlsInReadingOrder() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstralTavikEditor)
};
