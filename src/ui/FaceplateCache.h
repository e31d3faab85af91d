#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <vector>

/** A component's background drawn once into images and copied on every paint after that,
    pixel for pixel what drawing it directly gives. For a background that is costly to draw
    (large gradients, shaped text) yet changes only with the component's size, the pixel scale
    and the shared accent colours of `Palette`, while timers repaint parts of it many times a
    second. Message thread only. */
class FaceplateCache
{
public:
    /** Draws the whole background in the component's coordinates, at whatever transform
        the context has. */
    using PaintFunction = std::function<void (juce::Graphics&)>;

    /** `paintBackground` draws it; `cornerSize` is the side, in the component's pixels, of the
        square in each corner that holds the background's rounded corner: the background must
        be opaque everywhere else. */
    FaceplateCache (PaintFunction paintBackground, int cornerSize);

    /** Paints the background of a component with local bounds `bounds` into `g`, but for
        `covered` (same coordinates), which a child paints opaquely over on every paint: its
        largest rectangle is also left out of the images. Draws the images afresh when the
        size, the context's pixel scale, that rectangle or the accents changed; draws directly
        while disabled or at a scale the images cannot serve. */
    void paint (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::RectangleList<int>& covered);

    /** Lets the images go, to be drawn again on the next paint: for when what the callback
        draws changes in a way the cache does not see, such as a new layout. */
    void clear();

    /** Off, every paint draws directly; on (the default), through the images. */
    void setEnabled (bool shouldUseImages) noexcept { enabled = shouldUseImages; }

    /** The background of a component with local bounds `bounds`, drawn at `scale` into a new
        image with alpha, as the cache draws it before cutting it up. */
    juce::Image render (juce::Rectangle<int> bounds, float scale) const;

    /** Where the background of a component with local bounds `bounds`, drawn at `scale`, is
        fully opaque: all of it but the corner squares and, where the size does not come out
        at whole physical pixels, the ragged right or bottom edge. */
    juce::RectangleList<int> opaqueArea (juce::Rectangle<int> bounds, float scale) const;

    /** The physical pixels the images cover, empty while there are none. */
    juce::Rectangle<int> getCachedArea() const noexcept { return cachedArea; }

    /** The bytes the images' pixels take. */
    size_t getCachedBytes() const;

    /** The pixels of the first image, null while there are none: the same while the images
        are reused, others once they are drawn again. */
    const void* getCachedPixels() const;

private:
    struct Part
    {
        juce::Rectangle<int> area; ///< where it lies, in the background's physical pixels
        juce::Image pixels;
    };

    /** The physical pixels at `scale` that the largest rectangle of `covered` covers whole. */
    static juce::Rectangle<int> holeIn (const juce::RectangleList<int>& covered, float scale);

    /** The shared accent tones, as packed ARGB. */
    static std::array<juce::uint32, 3> currentAccents() noexcept;

    void build (juce::Rectangle<int> bounds, float scale, juce::Rectangle<int> hole, const std::array<juce::uint32, 3>& accents);

    /** Copies the images into `g`, where its clip allows. */
    void drawImages (juce::Graphics& g, float scale) const;

    PaintFunction paintBackground;
    int cornerSize;
    bool enabled = true;

    // Kept without alpha (3 bytes a pixel) but for the few translucent parts, and without the
    // hole, which a child always covers: a large window on a 2x display has millions of pixels.
    std::vector<Part> parts; ///< opaque, without alpha
    std::vector<Part> edges; ///< the corners and any ragged edge, with alpha
    juce::Rectangle<int> cachedArea;
    juce::Rectangle<int> cachedBounds;
    juce::Rectangle<int> cachedHole;
    float cachedScale = 0.0f;
    std::array<juce::uint32, 3> cachedAccents {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceplateCache)
};
