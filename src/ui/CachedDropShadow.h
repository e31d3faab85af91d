#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** A juce::DropShadow for a path, drawn once at the graphics context's pixel
    scale and copied on later paints of the same path at the same scale, together
    with whatever is drawn over it for that path (a knob's body). The shadow's
    blur is the costly part of drawing a knob or the fader cap, and at 2x it is
    drawn at 1x and then scaled on every paint. Message thread. */
class CachedDropShadow
{
public:
    /** Draws, given the path, what goes over its shadow; it must depend on nothing but the path. */
    using DrawOver = std::function<void (juce::Graphics&, const juce::Path&)>;

    /** A cache for `shadowToDraw` (colour, radius > 0, offset), empty until the first draw;
        `drawOver`, if set, is drawn over the shadow and cached with it. */
    explicit CachedDropShadow (const juce::DropShadow& shadowToDraw, DrawOver drawOver = {});

    /** Draws the shadow of `path` (in `g`'s coordinates) into `g` as juce::DropShadow::drawForPath
        does, then what `drawOver` draws for it, leaving the shadow colour as the current fill.
        Redraws the cached image when the path or the pixel scale differs from the last call. */
    void drawForPath (juce::Graphics& g, const juce::Path& path);

    /** With caching off, every call draws directly, as a reference to compare with. */
    void setCachingEnabled (bool shouldCache) noexcept { cachingEnabled = shouldCache; }

    /** The cached image, in physical pixels; invalid before the first draw. */
    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::DropShadow shadow;
    DrawOver over;
    juce::Path cachedPath;
    float cachedScale = 0.0f;
    juce::Rectangle<int> area;
    juce::Image image;
    bool cachingEnabled = true;
    bool overIsCached = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedDropShadow)
};
