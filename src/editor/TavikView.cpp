#include "editor/TavikView.h"

#include "ui/Palette.h"

#include <cmath>

namespace
{
    constexpr float maxReductionDb = 24.0f;
    constexpr float minLevelDb = -60.0f;
    constexpr float barThresholdDb = 0.05f;

    const juce::Colour barColour { 0xe0e5533bu };

    /** `square`, in a corner of `bounds`, grown by a pixel on the two sides where it meets the bounds' edges. */
    juce::Rectangle<int> outwardFrom (juce::Rectangle<int> square, juce::Rectangle<int> bounds)
    {
        return square.getUnion (square.translated (square.getX() == bounds.getX() ? -1 : 1,
                                                   square.getY() == bounds.getY() ? -1 : 1));
    }
}

TavikView::TavikView() = default;

TavikView::~TavikView() = default;

void TavikView::pushHistory (const float* levels, const float* reductions, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto slot = static_cast<size_t> (writeIndex);
        levelRing[slot] = levels[i];
        reductionRing[slot] = reductions[i];
        writeIndex = (writeIndex + 1) % HistoryLength;
        filled = juce::jmin (filled + 1, HistoryLength);
        latestReductionDb = reductions[i];
    }
}

int TavikView::slotOf (int k) const noexcept
{
    return ((writeIndex - filled + k) % HistoryLength + HistoryLength) % HistoryLength;
}

HistoryPoint TavikView::pointAt (int k) const noexcept
{
    const auto slot = static_cast<size_t> (slotOf (k));
    return { levelRing[slot], reductionRing[slot] };
}

juce::RectangleList<int> TavikView::getOpaqueArea() const
{
    juce::RectangleList<int> area (getLocalBounds());

    for (const auto& corner : cornerSquares())
        area.subtract (corner);

    return area;
}

std::array<juce::Rectangle<int>, 4> TavikView::cornerSquares() const
{
    const auto side = juce::jmin (static_cast<int> (std::ceil (cornerSize)), getWidth() / 2, getHeight() / 2);
    const auto bounds = getLocalBounds();

    return { juce::Rectangle<int> (bounds.getX(), bounds.getY(), side, side),
             juce::Rectangle<int> (bounds.getRight() - side, bounds.getY(), side, side),
             juce::Rectangle<int> (bounds.getX(), bounds.getBottom() - side, side, side),
             juce::Rectangle<int> (bounds.getRight() - side, bounds.getBottom() - side, side, side) };
}

void TavikView::paintBackground (juce::Graphics& g) const
{
    // Filled as one path, the rounded rectangle costs an edge-table pass over every pixel of
    // the view; only its corners need one. The rest is a plain rectangle fill, which also
    // leaves the straight edges fully opaque, so the editor can skip all of it but the corners.
    // Each corner square reaches a pixel past the view, so that where it ends between physical
    // pixels the outer pixel is left to the path, which rounds it.
    g.setColour (Palette::background);
    const auto bounds = getLocalBounds();

    {
        juce::Graphics::ScopedSaveState saved (g);

        for (const auto& corner : cornerSquares())
            g.excludeClipRegion (outwardFrom (corner, bounds));

        g.fillRect (bounds.toFloat());
    }

    for (const auto& corner : cornerSquares())
    {
        juce::Graphics::ScopedSaveState saved (g);

        if (g.reduceClipRegion (outwardFrom (corner, bounds)))
            g.fillRoundedRectangle (bounds.toFloat(), cornerSize);
    }
}

juce::String TavikView::readoutText (float reductionDb)
{
    if (reductionDb < barThresholdDb)
        return "0.0 dB";

    return "-" + juce::String (static_cast<double> (reductionDb), 1) + " dB";
}

void TavikView::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    paintBackground (g);

    const auto innerW = juce::jmax (w - 16.0f, 0.0f);
    const auto innerH = juce::jmax (h - 16.0f, 0.0f);
    const auto labelW = juce::jmin (innerW, 38.0f);
    const auto plotX = 8.0f + labelW;
    const auto plotW = innerW - labelW;
    const auto right = plotX + plotW;

    const auto grH = 0.4f * innerH;
    const auto gap = juce::jmin (16.0f, innerH - grH);
    const auto levelTop = 8.0f + grH + gap;
    const auto levelH = innerH - grH - gap;
    const auto levelBottom = levelTop + levelH;

    const auto reductionY = [grH] (float r) { return 8.0f + r / maxReductionDb * grH; };
    const auto levelY = [levelTop, levelH] (float v) { return levelTop - v / -minLevelDb * levelH; };

    const auto step = plotW / static_cast<float> (HistoryLength - 1);
    const auto xAt = [right, step, n = filled] (int k) { return right - static_cast<float> (n - 1 - k) * step; };

    // The level area goes in before the grid lines and the band's caption that it covers: all
    // three are the muted tone, and layers of one colour give the same pixel in either order.
    // Over nothing but the plain background the translucent fill can be one opaque colour,
    // which the renderer stores where it would otherwise blend every pixel.
    if (filled >= 2)
    {
        juce::Path area;
        area.startNewSubPath (xAt (0), levelBottom);

        for (int k = 0; k < filled; ++k)
            area.lineTo (xAt (k), levelY (juce::jlimit (minLevelDb, 0.0f, pointAt (k).inputDb)));

        area.lineTo (right, levelBottom);
        area.closeSubPath();

        auto areaOverBackground = Palette::background.getPixelARGB();
        areaOverBackground.blend (Palette::muted.withAlpha (static_cast<juce::uint8> (89)).getPixelARGB());
        g.setColour (juce::Colour (areaOverBackground));
        g.fillPath (area);
    }

    g.setFont (juce::Font (juce::FontOptions (10.0f)));

    for (const auto r : { 0, 6, 12, 18, 24 })
    {
        const auto y = reductionY (static_cast<float> (r));

        if (plotW > 0.0f)
        {
            g.setColour (Palette::muted.withAlpha (r == 0 ? 0.5f : 0.18f));
            g.drawHorizontalLine (static_cast<int> (y), plotX, right);
        }

        g.setColour (Palette::muted);
        g.drawText (r == 0 ? juce::String ("0") : "-" + juce::String (r),
                    juce::Rectangle<float> (2.0f, y - 6.0f, 38.0f, 12.0f), juce::Justification::centredRight, true);
    }

    g.drawText ("REDUCCION dB", juce::Rectangle<float> (plotX + 4.0f, 8.0f + grH + 2.0f, 140.0f, 12.0f),
                juce::Justification::centredLeft, true);

    for (const auto v : { 0, -12, -24, -36, -48 })
    {
        const auto y = levelY (static_cast<float> (v));

        if (plotW > 0.0f)
        {
            g.setColour (Palette::muted.withAlpha (0.18f));
            g.drawHorizontalLine (static_cast<int> (y), plotX, right);
        }

        g.setColour (Palette::muted);
        g.drawText (juce::String (v), juce::Rectangle<float> (2.0f, y - 6.0f, 38.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }

    g.drawText ("ENTRADA dBFS", juce::Rectangle<float> (plotX + 4.0f, levelTop + 1.0f, 140.0f, 12.0f),
                juce::Justification::centredLeft, true);

    if (filled >= 2)
    {
        g.setColour (barColour);

        // The oldest point has no predecessor to span from, so it never gets a bar.
        for (int k = 1; k < filled; ++k)
        {
            const auto r = juce::jlimit (0.0f, maxReductionDb, pointAt (k).reductionDb);

            if (r >= barThresholdDb)
                g.fillRect (xAt (k) - step, 8.0f, step + 0.6f, juce::jmax (grH * r / maxReductionDb, 1.0f));
        }
    }

    const auto thresholdY = levelY (juce::jlimit (minLevelDb, 0.0f, thresholdLineDb));
    g.setColour (Palette::accentBright);
    g.drawHorizontalLine (static_cast<int> (thresholdY), plotX, right);
    g.fillRect (plotX - 6.0f, thresholdY - 3.0f, 6.0f, 6.0f);

    g.setColour (Palette::text);
    g.setFont (juce::Font (juce::FontOptions (22.0f, juce::Font::bold)));
    g.drawText (readoutText (latestReductionDb),
                juce::Rectangle<float> (plotX + 8.0f, 12.0f, juce::jmax (plotW - 16.0f, 0.0f), juce::jmax (grH - 8.0f, 0.0f)),
                juce::Justification::topRight, true);
}
