#pragma once

#include <juce_graphics/juce_graphics.h>

/** A juce::DropShadow for a path, drawn once at the graphics context's pixel
    scale and copied on later paints of the same path at the same scale. The
    shadow's blur is the costly part of drawing a knob or the fader cap, and at
    2x it is drawn at 1x and then scaled on every paint. Message thread. */
class CachedDropShadow
{
public:
    /** A cache for `shadowToDraw` (colour, radius > 0, offset), empty until the first draw. */
    explicit CachedDropShadow (const juce::DropShadow& shadowToDraw);

    /** Draws the shadow of `path` (in `g`'s coordinates) into `g` as juce::DropShadow::drawForPath
        does, leaving the shadow colour as the current fill. Redraws the cached image when the path or
        the pixel scale differs from the last call. */
    void drawForPath (juce::Graphics& g, const juce::Path& path);

    /** The cached image, in physical pixels; invalid before the first draw. */
    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::DropShadow shadow;
    juce::Path cachedPath;
    float cachedScale = 0.0f;
    juce::Rectangle<int> area;
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedDropShadow)
};
