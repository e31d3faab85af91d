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

    static void tick (Editor& e) { e.timerCallback(); }
    static int timerIntervalMs (Editor& e) { return e.getTimerInterval(); }

    static TavikView& historyView (Editor& e) { return e.historyView; }
    static Editor::KnobUnit& knob (Editor& e, size_t index) { return e.knobs[index]; }
    static OstraPillButton& autoReleaseButton (Editor& e) { return e.autoReleaseButton; }
    static OstraPillButton& autoGainButton (Editor& e) { return e.autoGainButton; }
    static OstraPillButton& detectorButton (Editor& e) { return e.detectorButton; }
    static juce::Slider& outputTrimSlider (Editor& e) { return e.outputTrimSlider; }
    static juce::ToggleButton& bypassToggle (Editor& e) { return e.bypassToggle; }
    static OstraLadderMeter& inputMeter (Editor& e) { return e.inputMeter; }
    static OstraLadderMeter& outputMeter (Editor& e) { return e.outputMeter; }
    static OstraVuArc& vuArc (Editor& e) { return e.vuArc; }
    static juce::Label& outputLabel (Editor& e) { return e.outputLabel; }
    static OstraTooltips& tooltips (Editor& e) { return e.tooltips; }
    static const OstraFocusRing& focusRing (Editor& e) { return e.keyboard.getFocusRing(); }
    static juce::Image logoImage (Editor&) { return Editor::loadLogoImage(); }
    static juce::Image wordmarkImage (Editor&) { return Editor::loadWordmarkImage(); }
    static juce::String footerHostText() { return Editor::footerHostText(); }
    static void setFaceplateCacheEnabled (Editor& e, bool enabled) { e.faceplateCacheEnabled = enabled; }
    static juce::Rectangle<int> faceplateCacheBounds (Editor& e) { return e.faceplateCacheBounds; }
    /** The first cached part's pixels: the same while the cache is reused. */
    static const void* faceplateCachePixels (Editor& e)
    {
        return e.faceplateParts.empty() ? nullptr : e.faceplateParts.front().pixels.getPixelData().get();
    }
    /** How many bytes the cached parts' pixels take. */
    static size_t faceplateCacheBytes (Editor& e)
    {
        size_t bytes = 0;
        for (const auto* parts : { &e.faceplateParts, &e.faceplateEdges })
            for (const auto& part : *parts)
            {
                const juce::Image::BitmapData data (part.pixels, juce::Image::BitmapData::readOnly);
                bytes += static_cast<size_t> (data.lineStride) * static_cast<size_t> (data.height);
            }
        return bytes;
    }
    static juce::Image renderFaceplate (Editor& e, float scale) { return e.renderFaceplate (scale); }
    static juce::RectangleList<int> faceplateOpaqueArea (Editor& e, float scale) { return e.faceplateOpaqueArea (scale); }
    static juce::String footerProductText() { return Editor::footerProductText(); }

    /** While the returned guard lives, adds every area repainted in the editor (the editor's
        coordinates) to `into`. */
    [[nodiscard]] static juce::ErasedScopeGuard collectRepaints (Editor& e, juce::RectangleList<int>& into)
    {
        e.setVisible (true);
        e.setCachedComponentImage (new RepaintRecorder (e, into));
        into.clear();   // installing it repaints the whole editor
        return juce::ErasedScopeGuard ([&e] { e.setCachedComponentImage (nullptr); });
    }

    /** Every placed child and panel rectangle, by name. */
    static std::vector<std::pair<std::string, juce::Rectangle<int>>> layout (Editor& e)
    {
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
            { "inputMeter", e.inputMeter.getBounds() },
            { "outputMeter", e.outputMeter.getBounds() },
            { "outputTrimSlider", e.outputTrimSlider.getBounds() },
            { "outputLabel", e.outputLabel.getBounds() },
        };

        for (size_t i = 0; i < e.knobs.size(); ++i)
        {
            items.emplace_back ("knob " + std::to_string (i) + " slider", e.knobs[i].slider.getBounds());
            items.emplace_back ("knob " + std::to_string (i) + " caption", e.knobs[i].caption.getBounds());
        }

        return items;
    }
};
