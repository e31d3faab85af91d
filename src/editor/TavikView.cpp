#include "editor/TavikView.h"

#include "ui/Palette.h"

#include <cmath>
#include <limits>

namespace
{
    // Numbers the summary never shows, for "before the first point" and "under the level band".
    constexpr int noPoint = std::numeric_limits<int>::min();
    constexpr int belowBand = noPoint + 1;

    /** The display's summary as text, with its own help: the hover tip. */
    class SummaryValue final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit SummaryValue (TavikView& viewToRead) : view (viewToRead) {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return view.getSummaryText(); }
        void setValueAsString (const juce::String&) override {}

    private:
        TavikView& view;
    };

    class TavikViewAccessibilityHandler final : public juce::AccessibilityHandler
    {
    public:
        explicit TavikViewAccessibilityHandler (TavikView& viewToWrap)
            : juce::AccessibilityHandler (viewToWrap, juce::AccessibilityRole::staticText, {},
                                          juce::AccessibilityHandler::Interfaces { std::make_unique<SummaryValue> (viewToWrap) }),
              view (viewToWrap)
        {
        }

        juce::String getHelp() const override { return view.getTooltip(); }

    private:
        TavikView& view;
    };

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

void TavikView::paintBackground (juce::Graphics& g, const juce::RectangleList<int>& skip) const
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

        for (const auto& r : skip)
            g.excludeClipRegion (r);

        g.fillRect (bounds.toFloat());
    }

    for (const auto& corner : cornerSquares())
    {
        juce::Graphics::ScopedSaveState saved (g);

        if (g.reduceClipRegion (outwardFrom (corner, bounds)))
            g.fillRoundedRectangle (bounds.toFloat(), cornerSize);
    }
}

TavikView::Geometry TavikView::geometry() const noexcept
{
    const auto innerW = juce::jmax (static_cast<float> (getWidth()) - 16.0f, 0.0f);
    const auto innerH = juce::jmax (static_cast<float> (getHeight()) - 16.0f, 0.0f);
    const auto labelW = juce::jmin (innerW, 38.0f);

    Geometry geo {};
    geo.plotX = 8.0f + labelW;
    geo.plotW = innerW - labelW;
    geo.right = geo.plotX + geo.plotW;

    geo.grH = 0.4f * innerH;
    const auto gap = juce::jmin (16.0f, innerH - geo.grH);
    geo.levelTop = 8.0f + geo.grH + gap;
    geo.levelH = innerH - geo.grH - gap;
    geo.levelBottom = geo.levelTop + geo.levelH;

    geo.step = geo.plotW / static_cast<float> (HistoryLength - 1);
    return geo;
}

float TavikView::Geometry::levelY (float levelDb) const noexcept
{
    return levelTop - levelDb / -minLevelDb * levelH;
}

juce::Rectangle<int> TavikView::getMovingArea() const
{
    const auto geo = geometry();

    // The threshold marker stands 6 pixels left of the plot and reaches 3 below the level
    // band; the newest bar overhangs the plot's right edge by 0.6.
    return juce::Rectangle<float>::leftTopRightBottom (geo.plotX - 6.0f, 8.0f, geo.right + 1.0f, geo.levelBottom + 3.0f)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

TavikView::Reach TavikView::currentReach() const noexcept
{
    Reach reach;
    reach.thresholdDb = thresholdLineDb;
    reach.hasLevelArea = filled >= 2;

    // A value that is not a number reaches anywhere in its band.
    for (int k = 0; k < filled; ++k)
    {
        const auto point = pointAt (k);

        if (k > 0)
            reach.deepestBarDb = std::isnan (point.reductionDb) ? maxReductionDb
                                                                 : juce::jmax (reach.deepestBarDb, juce::jmin (point.reductionDb, maxReductionDb));

        reach.loudestLevelDb = std::isnan (point.inputDb) ? 0.0f : juce::jmax (reach.loudestLevelDb, juce::jmin (point.inputDb, 0.0f));
    }

    return reach;
}

juce::RectangleList<int> TavikView::areaReachedBy (const Reach& reach, const Geometry& geo) const
{
    const auto left = geo.plotX - 6.0f;
    const auto right = geo.right + 1.0f;
    const auto rows = [&] (float top, float bottom)
    {
        return juce::Rectangle<float>::leftTopRightBottom (left, top - 1.0f, right, bottom + 1.0f).getSmallestIntegerContainer();
    };

    juce::RectangleList<int> area;

    // The readout, 22 pixels high from 12 down, and the bars hanging from 8.
    const auto barDepth = reach.deepestBarDb >= barThresholdDb ? juce::jmax (geo.grH * reach.deepestBarDb / maxReductionDb, 1.0f) : 0.0f;
    area.add (rows (8.0f, juce::jmax (8.0f + barDepth, 40.0f)));

    if (reach.hasLevelArea)
        area.add (rows (geo.levelY (juce::jmax (reach.loudestLevelDb, minLevelDb)), geo.levelBottom));

    if (std::isnan (reach.thresholdDb))
    {
        area.add (rows (geo.levelTop - 3.0f, geo.levelBottom + 3.0f));
    }
    else
    {
        const auto thresholdY = geo.levelY (juce::jlimit (minLevelDb, 0.0f, reach.thresholdDb));
        area.add (rows (thresholdY - 3.0f, thresholdY + 3.0f));
    }

    area.clipTo (getMovingArea());
    return area;
}

void TavikView::repaintMovingParts()
{
    const auto reach = currentReach();

    if (! lastRepaintedReach.has_value())
    {
        repaint (getMovingArea());
    }
    else
    {
        const auto geo = geometry();
        auto area = areaReachedBy (*lastRepaintedReach, geo);
        area.add (areaReachedBy (reach, geo));

        for (const auto& r : area)
            repaint (r);
    }

    lastRepaintedReach = reach;
}

juce::RectangleList<int> TavikView::wholeUnderLevelArea (const Geometry& geo) const
{
    juce::RectangleList<int> whole;

    if (filled < 2)
        return whole;

    constexpr int columnsPerRect = 8;
    const auto left = static_cast<int> (std::ceil (geo.xAt (0, filled)));
    const auto right = static_cast<int> (std::floor (geo.right));
    const auto bottom = static_cast<int> (std::floor (geo.levelBottom));

    // The outline runs left to right through the points; over a run of columns it dips no
    // lower than the lowest point from the last one left of the run to the first one past it.
    int first = 0;

    for (auto x0 = left; x0 + columnsPerRect <= right; x0 += columnsPerRect)
    {
        const auto x1 = x0 + columnsPerRect;

        while (first + 1 < filled && geo.xAt (first + 1, filled) <= static_cast<float> (x0))
            ++first;

        auto lowest = geo.levelTop;

        for (auto k = first; k < filled; ++k)
        {
            const auto y = geo.levelY (juce::jlimit (minLevelDb, 0.0f, pointAt (k).inputDb));
            lowest = std::isnan (y) ? geo.levelBottom : juce::jmax (lowest, y);

            if (geo.xAt (k, filled) >= static_cast<float> (x1) || std::isnan (y))
                break;
        }

        // A pixel's clear of the outline's anti-aliased edge one row below its lowest point.
        const auto top = static_cast<int> (std::ceil (lowest)) + 1;

        if (top < bottom)
            whole.addWithoutMerging ({ x0, top, columnsPerRect, bottom - top });
    }

    return whole;
}

juce::String TavikView::readoutText (float reductionDb)
{
    if (reductionDb < barThresholdDb)
        return "0.0 dB";

    return "-" + juce::String (static_cast<double> (reductionDb), 1) + " dB";
}

std::pair<int, int> TavikView::summaryNumbers() const noexcept
{
    if (filled == 0)
        return { noPoint, noPoint };

    const auto reduction = std::isfinite (latestReductionDb) && latestReductionDb >= barThresholdDb
                             ? juce::roundToInt (juce::jmin (latestReductionDb, 1000.0f) * 10.0f)
                             : 0;
    const auto levelDb = pointAt (filled - 1).inputDb;
    const auto level = std::isfinite (levelDb) && levelDb >= minLevelDb ? juce::roundToInt (juce::jmin (levelDb, 1000.0f)) : belowBand;

    return { reduction, level };
}

juce::String TavikView::getSummaryText() const
{
    // The readout's own text, so the ear and the eye get the same number.
    auto reduction = readoutText (latestReductionDb);

    if (reduction.startsWithChar ('-'))
        reduction = reduction.substring (1);

    const auto level = summaryNumbers().second;
    const juce::String source { levelIsKey ? "key" : "input" };
    const auto input = level == noPoint     ? "no " + source + " yet"
                     : level == belowBand   ? source + " below -60 dBFS"
                                            : source + " " + juce::String (level) + " dBFS";

    return "Gain reduction " + reduction + ", " + input;
}

void TavikView::setLevelIsKey (bool isKey)
{
    if (isKey == levelIsKey)
        return;

    levelIsKey = isKey;
    repaint();
}

bool TavikView::announceSummaryChange (juce::uint32 nowMs)
{
    const auto numbers = summaryNumbers();

    if (numbers == announcedNumbers)
        return false;

    if (lastAnnounceMs.has_value() && nowMs - *lastAnnounceMs < summaryAnnounceIntervalMs)
        return false;

    announcedNumbers = numbers;
    lastAnnounceMs = nowMs;

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);

    return true;
}

std::unique_ptr<juce::AccessibilityHandler> TavikView::createAccessibilityHandler()
{
    return std::make_unique<TavikViewAccessibilityHandler> (*this);
}

void TavikView::paint (juce::Graphics& g)
{
    const auto geo = geometry();
    const auto plotX = geo.plotX;
    const auto plotW = geo.plotW;
    const auto right = geo.right;
    const auto grH = geo.grH;
    const auto levelTop = geo.levelTop;
    const auto levelBottom = geo.levelBottom;
    const auto step = geo.step;

    const auto reductionY = [grH] (float r) { return 8.0f + r / maxReductionDb * grH; };
    const auto levelY = [&geo] (float v) { return geo.levelY (v); };
    const auto xAt = [&geo, n = filled] (int k) { return geo.xAt (k, n); };

    // The level area goes in before the grid lines and the band's caption that it covers: all
    // three are the muted tone, and layers of one colour give the same pixel in either order.
    // Over nothing but the plain background the translucent fill can be one opaque colour,
    // which the renderer stores where it would otherwise blend every pixel; where the area
    // covers pixels whole, the background need not go under it at all.
    paintBackground (g, wholeUnderLevelArea (geo));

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

    g.drawText (levelIsKey ? "CLAVE dBFS" : "ENTRADA dBFS", juce::Rectangle<float> (plotX + 4.0f, levelTop + 1.0f, 140.0f, 12.0f),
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
