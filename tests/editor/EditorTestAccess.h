/*
 * Gives the tests a way into the editor's private state without widening its public interface. The
 * accessors are static and mostly return references to the live members, so a reference taken once
 * shows the state after later ticks and stays valid only as long as the editor. Through the same
 * references a test can also change the editor, for example by blanking its artwork. The remaining
 * helpers steer and measure the faceplate cache, record repaints and list the layout.
 */
#pragma once

#include "editor/OstralTavikEditor.h"
#include "editor/RepaintRecorder.h"

#include <string>
#include <utility>
#include <vector>

/** The editor's private parts that the tests read, and its timer tick. */
struct EditorTestAccess
{
    using Editor = OstralTavikEditor;

    // Runs the callback directly on the calling thread, so tests need no message loop and decide
    // exactly when the editor polls.
    static void tick (Editor& e) { e.timerCallback(); }
    static int timerIntervalMs (Editor& e) { return e.getTimerInterval(); }

    static TavikView& historyView (Editor& e) { return e.historyView; }
    // The index is not checked here and must be below the number of knobs.
    static Editor::KnobUnit& knob (Editor& e, size_t index) { return e.knobs[index]; }
    static OstraPillButton& autoReleaseButton (Editor& e) { return e.autoReleaseButton; }
    static OstraPillButton& autoGainButton (Editor& e) { return e.autoGainButton; }
    static OstraPillButton& detectorButton (Editor& e) { return e.detectorButton; }
    static OstraPillButton& keyButton (Editor& e) { return e.keyButton; }
    static juce::Label& keyState (Editor& e) { return e.keyState; }
    static juce::Slider& outputTrimSlider (Editor& e) { return e.outputTrimSlider; }
    static juce::ToggleButton& bypassToggle (Editor& e) { return e.bypassToggle; }
    static OstraLadderMeter& inputMeter (Editor& e) { return e.inputMeter; }
    static OstraLadderMeter& outputMeter (Editor& e) { return e.outputMeter; }
    static OstraVuArc& vuArc (Editor& e) { return e.vuArc; }
    static juce::Label& outputLabel (Editor& e) { return e.outputLabel; }
    static OstraFader& lookaheadSlider (Editor& e) { return e.lookaheadSlider; }
    static juce::Label& lookaheadCaption (Editor& e) { return e.lookaheadCaption; }
    static OstraTooltips& tooltips (Editor& e) { return e.tooltips; }
    static const OstraFocusRing& focusRing (Editor& e) { return e.keyboard.getFocusRing(); }
    /** The artwork the editor decoded when it opened and draws from. */
    static juce::Image& logoImage (Editor& e) { return e.logoImage; }
    static juce::Image& wordmarkImage (Editor& e) { return e.wordmarkImage; }
    static juce::String footerHostText() { return Editor::footerHostText(); }
    // Tests switch this off to get a directly drawn reference image, then on again to compare the
    // cached painting with it.
    static void setFaceplateCacheEnabled (Editor& e, bool enabled) { e.faceplate.setEnabled (enabled); }
    // In physical pixels: an editor of 1160 x 620 painted at 2x gives 2320 x 1240.
    static juce::Rectangle<int> faceplateCacheBounds (Editor& e) { return e.faceplate.getCachedArea(); }
    /** The first cached part's pixels: the same while the cache is reused. */
    static const void* faceplateCachePixels (Editor& e) { return e.faceplate.getCachedPixels(); }
    /** How many bytes the cached parts' pixels take. */
    static size_t faceplateCacheBytes (Editor& e) { return e.faceplate.getCachedBytes(); }
    static juce::Image renderFaceplate (Editor& e, float scale) { return e.faceplate.render (e.getLocalBounds(), scale); }
    // The areas are in logical pixels even though a scale is passed in. Multiply them by that
    // scale before looking up pixels in the image from renderFaceplate.
    static juce::RectangleList<int> faceplateOpaqueArea (Editor& e, float scale) { return e.faceplate.opaqueArea (e.getLocalBounds(), scale); }
    static juce::String footerProductText() { return Editor::footerProductText(); }

    /** While the returned guard lives, adds every area repainted in the editor (the editor's
        coordinates) to `into`. */
    [[nodiscard]] static juce::ErasedScopeGuard collectRepaints (Editor& e, juce::RectangleList<int>& into)
    {
        // JUCE drops repaints of an invisible component before they reach its cached image, so a
        // hidden editor would record nothing.
        e.setVisible (true);
        // The editor owns the recorder from here on. Repaints of visible children pass up through
        // their parent, so they are recorded too.
        e.setCachedComponentImage (new RepaintRecorder (e, into));
        into.clear();   // installing it repaints the whole editor
        // Discarding the guard would end the recording at once. Both the editor and the list must
        // outlive it; the areas gathered so far stay in the list after it is gone.
        return juce::ErasedScopeGuard ([&e] { e.setCachedComponentImage (nullptr); });
    }

    /** Every placed child and panel rectangle, by name. */
    static std::vector<std::pair<std::string, juce::Rectangle<int>>> layout (Editor& e)
    {
        // Rectangles are copied as they stand now, so call this again after a resize. Child bounds
        // are relative to the child's own parent.
        std::vector<std::pair<std::string, juce::Rectangle<int>>> items {
            { "language switch", e.tooltips.getLangSwitch().getBounds() },
            { "headerPanel", e.headerPanel },
            { "bypassToggle", e.bypassToggle.getBounds() },
            { "vuArc", e.vuArc.getBounds() },
            { "titleArea", e.titleArea },
            { "historyPanel", e.historyPanel },
            { "historyView", e.historyView.getBounds() },
            { "knobPanel", e.knobPanel },
            { "outputPanel", e.outputPanel },
            { "autoReleaseButton", e.autoReleaseButton.getBounds() },
            { "autoGainButton", e.autoGainButton.getBounds() },
            { "detectorButton", e.detectorButton.getBounds() },
            { "keyButton", e.keyButton.getBounds() },
            { "keyState", e.keyState.getBounds() },
            { "inputMeter", e.inputMeter.getBounds() },
            { "outputMeter", e.outputMeter.getBounds() },
            { "outputTrimSlider", e.outputTrimSlider.getBounds() },
            { "outputLabel", e.outputLabel.getBounds() },
            { "lookaheadCaption", e.lookaheadCaption.getBounds() },
            { "lookaheadSlider", e.lookaheadSlider.getBounds() },
        };

        // Runs over the knobs the editor really has, so one added later is listed without a change
        // here. Names count from zero: the first pair is "knob 0 slider" and "knob 0 caption".
        for (size_t i = 0; i < e.knobs.size(); ++i)
        {
            items.emplace_back ("knob " + std::to_string (i) + " slider", e.knobs[i].slider.getBounds());
            items.emplace_back ("knob " + std::to_string (i) + " caption", e.knobs[i].caption.getBounds());
        }

        return items;
    }
};
