#include "ui/FaceplateCache.h"

#include "ui/Palette.h"

#include <cmath>
#include <memory>

FaceplateCache::FaceplateCache (PaintFunction paintFunction, int cornerSide)
    : paintBackground (std::move (paintFunction)),
      cornerSize (cornerSide)
{
}

void FaceplateCache::paint (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::RectangleList<int>& covered)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! enabled || bounds.isEmpty() || ! std::isfinite (scale) || scale <= 0.0f)
    {
        paintBackground (g);
        return;
    }

    // Another component in the process may have changed the accents since the last paint.
    const auto accents = currentAccents();
    const auto hole = holeIn (covered, scale);

    if (parts.empty() || bounds != cachedBounds || ! juce::exactlyEqual (scale, cachedScale)
        || hole != cachedHole || accents != cachedAccents)
        build (bounds, scale, hole, accents);

    juce::Graphics::ScopedSaveState saved (g);

    // What is covered gets opaque colour on every timer tick anyway; copying the background
    // under it first was most of a tick's cost at 2x.
    for (const auto& r : covered)
        g.excludeClipRegion (r);

    g.setOpacity (1.0f);
    drawImages (g, scale);
}

void FaceplateCache::clear()
{
    parts.clear();
    edges.clear();
    cachedArea = {};
    cachedBounds = {};
    cachedHole = {};
}

size_t FaceplateCache::getCachedBytes() const
{
    size_t bytes = 0;

    for (const auto* list : { &parts, &edges })
        for (const auto& part : *list)
        {
            const juce::Image::BitmapData data (part.pixels, juce::Image::BitmapData::readOnly);
            bytes += static_cast<size_t> (data.lineStride) * static_cast<size_t> (data.height);
        }

    return bytes;
}

const void* FaceplateCache::getCachedPixels() const
{
    // getPixelData() is a plain pointer up to JUCE 8.0.4 and a counted one from 8.0.5.
    return parts.empty() ? nullptr : std::to_address (parts.front().pixels.getPixelData());
}

std::array<juce::uint32, 3> FaceplateCache::currentAccents() noexcept
{
    return { Palette::accent.getARGB(), Palette::accentLight.getARGB(), Palette::accentBright.getARGB() };
}

juce::Rectangle<int> FaceplateCache::holeIn (const juce::RectangleList<int>& covered, float scale)
{
    // Shrunk to the physical pixels it covers whole: the copy's clip leaves those out, so the
    // images need none of them.
    juce::Rectangle<int> largest;

    for (const auto& r : covered)
        if (r.getWidth() * r.getHeight() > largest.getWidth() * largest.getHeight())
            largest = r;

    if (largest.isEmpty())
        return {};

    const auto physical = largest.toFloat() * scale;
    const auto left = static_cast<int> (std::ceil (physical.getX()));
    const auto top = static_cast<int> (std::ceil (physical.getY()));
    const auto right = static_cast<int> (std::floor (physical.getRight()));
    const auto bottom = static_cast<int> (std::floor (physical.getBottom()));

    return right > left && bottom > top ? juce::Rectangle<int> (left, top, right - left, bottom - top) : juce::Rectangle<int>();
}

void FaceplateCache::build (juce::Rectangle<int> bounds, float scale, juce::Rectangle<int> hole, const std::array<juce::uint32, 3>& accents)
{
    clear();

    // Drawn at the context's own pixel scale from the same origin, so the copy
    // lands pixel for pixel on what drawing directly would give.
    const auto whole = render (bounds, scale);
    const auto area = whole.getBounds();

    // Without alpha: everything but the hole, in strips as wide as the background above and
    // below it, so that most rows copy from one part.
    std::vector<juce::Rectangle<int>> kept { area };

    if (! hole.isEmpty())
        kept = { area.withBottom (hole.getY()),
                 area.withTop (hole.getY()).withBottom (hole.getBottom()).withRight (hole.getX()),
                 area.withTop (hole.getY()).withBottom (hole.getBottom()).withLeft (hole.getRight()),
                 area.withTop (hole.getBottom()) };

    for (const auto& r : kept)
        if (! r.isEmpty())
            parts.push_back ({ r, whole.getClippedImage (r).convertedToFormat (juce::Image::RGB) });

    // With alpha: the few parts that are not fully opaque. Their physical pixels must not
    // overlap where a part ends between pixels, or a translucent pixel would be copied twice.
    juce::RectangleList<int> translucent (bounds);
    translucent.subtract (opaqueArea (bounds, scale));
    juce::RectangleList<int> physical;

    for (const auto& part : translucent)
        physical.add ((part.toFloat() * scale).getSmallestIntegerContainer().getIntersection (area));

    for (const auto& r : physical)
        if (! r.isEmpty())
            edges.push_back ({ r, whole.getClippedImage (r).createCopy() });

    cachedArea = area;
    cachedBounds = bounds;
    cachedHole = hole;
    cachedScale = scale;
    cachedAccents = accents;
}

juce::Image FaceplateCache::render (juce::Rectangle<int> bounds, float scale) const
{
    juce::Image image (juce::Image::ARGB,
                       juce::jmax (1, static_cast<int> (std::ceil (static_cast<float> (bounds.getWidth()) * scale))),
                       juce::jmax (1, static_cast<int> (std::ceil (static_cast<float> (bounds.getHeight()) * scale))),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paintBackground (g);
    return image;
}

juce::RectangleList<int> FaceplateCache::opaqueArea (juce::Rectangle<int> bounds, float scale) const
{
    const auto corner = juce::jmin (cornerSize, bounds.getWidth() / 2, bounds.getHeight() / 2);
    juce::RectangleList<int> area (bounds);

    for (const auto& square : { bounds.withSize (corner, corner),
                                bounds.withLeft (bounds.getRight() - corner).withHeight (corner),
                                bounds.withTop (bounds.getBottom() - corner).withWidth (corner),
                                bounds.withTrimmedLeft (bounds.getWidth() - corner).withTrimmedTop (bounds.getHeight() - corner) })
        area.subtract (square);

    // The last physical column or row then holds a partly covered pixel.
    const auto isWhole = [scale] (int length) { const auto v = static_cast<float> (length) * scale; return juce::exactlyEqual (v, std::floor (v)); };

    if (! isWhole (bounds.getWidth()))
        area.subtract (bounds.withTrimmedLeft (bounds.getWidth() - corner));

    if (! isWhole (bounds.getHeight()))
        area.subtract (bounds.withTrimmedTop (bounds.getHeight() - corner));

    return area;
}

void FaceplateCache::drawImages (juce::Graphics& g, float scale) const
{
    // The renderer copies an opaque image with plain stores where it blends a translucent one
    // pixel by pixel: where the background is opaque it comes from the parts without alpha,
    // only the corners (and a ragged edge) from the parts kept with alpha.
    const auto opaque = opaqueArea (cachedBounds, scale);

    // Copies what `list` holds of the physical pixel rows `rows`, which start at logical row y.
    // Each part lands on whole physical pixels; the low quality makes the renderer round its
    // position to the pixel rather than resample it for a rounding error.
    const auto drawParts = [&] (const std::vector<Part>& list, juce::Rectangle<int> rows, int y)
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

        for (const auto& part : list)
        {
            const auto area = part.area.getIntersection (rows);

            if (area.isEmpty() || ! g.clipRegionIntersects ((area.toFloat() / scale).getSmallestIntegerContainer()))
                continue;

            const auto transform = juce::AffineTransform::scale (1.0f / scale)
                                       .translated (static_cast<float> (area.getX()) / scale,
                                                    static_cast<float> (area.getY() - rows.getY()) / scale + static_cast<float> (y));
            g.drawImageTransformed (part.pixels.getClippedImage (area - part.area.getPosition()), transform);
        }
    };

    const auto copy = [&] (juce::Rectangle<int> rows, int y)
    {
        {
            juce::Graphics::ScopedSaveState saved (g);

            for (const auto& r : opaque)
                g.excludeClipRegion (r);

            if (! g.isClipEmpty())
                drawParts (edges, rows, y);
        }

        // One rectangle at a time: a clip to a list of them under a scale becomes a path.
        for (const auto& r : opaque)
        {
            juce::Graphics::ScopedSaveState saved (g);

            if (g.reduceClipRegion (r))
                drawParts (parts, rows, y);
        }
    };

    // The renderer also clips an image as tall as the window against the paint's clip row by
    // row, even when a timer tick's clip holds only a few small areas: copy it in bands and
    // skip those the clip misses. A band's top must fall on a whole physical row for its copy
    // to land pixel for pixel; at scales where it does not, the image goes in one piece.
    constexpr int bandHeight = 32;
    const auto height = cachedBounds.getHeight();

    for (int y = 0; y < height; y += bandHeight)
    {
        const auto top = static_cast<float> (y) * scale;

        if (! juce::exactlyEqual (top, std::floor (top)))
        {
            copy (cachedArea, 0);
            return;
        }
    }

    for (int y = 0; y < height; y += bandHeight)
    {
        const auto band = juce::Rectangle<int> (0, y, cachedBounds.getWidth(), juce::jmin (bandHeight, height - y));

        if (! g.clipRegionIntersects (band))
            continue;

        const auto top = static_cast<int> (static_cast<float> (y) * scale);
        const auto bottom = juce::jmin (cachedArea.getHeight(),
                                        static_cast<int> (std::ceil (static_cast<float> (band.getBottom()) * scale)));

        if (bottom <= top)
            continue;

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (band);
        copy ({ 0, top, cachedArea.getWidth(), bottom - top }, y);
    }
}
