/*
 * Gathers a render's levels and gain reduction into one column per pixel of plot width, then
 * paints them as a picture with scales, a time axis and a caption. The columns are the shared
 * state: addChunk folds measurements into them and draw only reads them, so the chunks must be
 * added before drawing. Memory therefore depends on the picture's width and not on the length of
 * the audio. plotArea fixes the layout that the column count, the bands and the drawing all derive
 * from. encodePng turns the finished image into bytes.
 */
#include "RenderPlot.h"

#include "editor/TavikView.h"
#include "ui/OstraLookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
    // Fixed pixel sizes around the plot. At 1600 by 600 they leave an area from x 48 to 1584 and y
    // 40 to 480, so 1536 columns.
    constexpr int marginLeft = 48, marginRight = 16, marginTop = 16;
    constexpr int axisHeight = 22, captionLineHeight = 18, titleHeight = 24;
    // Settings (two rows), input and output loudness, gain reduction.
    constexpr int captionLines = 5;

    // Zero has no logarithm, so silence is put at the bottom of the scale. A linear 0.5 gives
    // about -6 dB.
    float toDb (double linear)
    {
        return linear > 0.0 ? static_cast<float> (20.0 * std::log10 (linear)) : TavikView::minLevelDb;
    }

    /** A tick interval in seconds that gives about `wanted` ticks over `seconds`. */
    double tickInterval (double seconds, int wanted)
    {
        // Must stay in ascending order, as the first step that fits is taken. For 180 seconds and
        // 13 wanted ticks, 10 gives 18 and is passed over, 15 gives 12 and is returned.
        static const double steps[] { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400 };

        for (const auto step : steps)
            if (seconds / step <= wanted)
                return step;

        return 28800.0;
    }

    // Rounds to whole seconds and shows hours only when there are any: 75 becomes "1:15" and 3725
    // becomes "1:02:05".
    juce::String clockText (double seconds)
    {
        const auto whole = static_cast<juce::int64> (std::llround (seconds));
        const auto h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
        const auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
        return h > 0 ? juce::String (h) + ":" + two (m) + ":" + two (s) : juce::String (m) + ":" + two (s);
    }
}

// plotArea reads width and height, so both have to be initialised before columns is sized from it.
// The total is at least 1 because columnFor and the time axis divide by it, and there is at least
// one column even in a picture too narrow for a plot.
RenderPlot::RenderPlot (int w, int h, juce::int64 totalSamples, double sampleRate)
    : width (w), height (h), total (std::max<juce::int64> (totalSamples, 1)), rate (sampleRate),
      columns (static_cast<size_t> (std::max (plotArea().getWidth(), 1)))
{
}

juce::Rectangle<int> RenderPlot::plotArea() const noexcept
{
    // The 8 spare pixels are used by draw as 6 above the caption rows and 2 below them.
    const auto bottom = height - axisHeight - captionLines * captionLineHeight - 8;
    return juce::Rectangle<int>::leftTopRightBottom (marginLeft, marginTop + titleHeight, width - marginRight, bottom);
}

float RenderPlot::reductionBandHeight() const noexcept
{
    return 0.4f * static_cast<float> (plotArea().getHeight());
}

float RenderPlot::levelBandTop() const noexcept
{
    // A little more room than the editor's 16 pixels, for the two captions and scales that meet here.
    return static_cast<float> (plotArea().getY()) + reductionBandHeight() + 24.0f;
}

int RenderPlot::columnFor (juce::int64 sample) const noexcept
{
    // Multiplies before dividing, as sample / total alone would be 0 in integers. With 1536
    // columns and 480000 samples, sample 240000 falls in column 768. The limit keeps a sample at
    // or past the end in the last column.
    const auto n = static_cast<juce::int64> (columns.size());
    return static_cast<int> (juce::jlimit<juce::int64> (0, n - 1, sample * n / total));
}

int RenderPlot::xForSeconds (double seconds) const noexcept
{
    return plotArea().getX() + columnFor (static_cast<juce::int64> (seconds * rate));
}

// Maxima and sums are merged into what a column already holds, so chunks may arrive in any order.
// A chunk that straddles a boundary counts whole in both columns: with 480000 samples over 1536
// columns, samples 0 to 511 reach columns 0 and 1. A length of 0 is treated as 1.
void RenderPlot::addChunk (juce::int64 startSample, int length, float peak, double sumOfSquares, int values, float reductionDb)
{
    // Columns narrower than a chunk (a short file) each show the chunk whole:
    // its mean square is the same in each of them.
    const auto last = columnFor (startSample + std::max (length, 1) - 1);

    for (auto c = columnFor (startSample); c <= last; ++c)
    {
        auto& column = columns[static_cast<size_t> (c)];
        column.maxReductionDb = std::max (column.maxReductionDb, reductionDb);
        column.peak = std::max (column.peak, peak);
        column.sumOfSquares += sumOfSquares;
        column.values += values;
    }
}

juce::Image RenderPlot::draw (const juce::StringArray& caption, float thresholdDb) const
{
    // The editor's look-and-feel brings its typefaces and sets the accents the threshold is drawn in.
    const OstraLookAndFeel lookAndFeel (Palette::tavikAccents);
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (Palette::background);

    const auto area = plotArea().toFloat();
    const auto grH = reductionBandHeight();
    const auto levelTop = levelBandTop();
    const auto levelBottom = area.getBottom();
    const auto levelH = levelBottom - levelTop;
    const auto reductionY = [&] (float r) { return area.getY() + r / TavikView::maxReductionDb * grH; };
    const auto levelY = [&] (float db)
    {
        // 0 dB lies at the top of the band and minLevelDb at the bottom. Levels outside that range
        // are held at the edge, which also keeps the threshold line inside the band.
        return levelTop - juce::jlimit (TavikView::minLevelDb, 0.0f, db) / -TavikView::minLevelDb * levelH;
    };

    // Level: RMS filled as the editor fills its level area, peak as a line above it.
    juce::Path rmsArea, peakLine;
    rmsArea.startNewSubPath (area.getX(), levelBottom);

    for (size_t i = 0; i < columns.size(); ++i)
    {
        const auto& column = columns[i];
        // The half puts each point at the centre of its pixel column.
        const auto x = area.getX() + static_cast<float> (i) + 0.5f;
        // A column that received no values would divide by zero, so it is drawn as silence.
        const auto rms = column.values > 0 ? toDb (std::sqrt (column.sumOfSquares / static_cast<double> (column.values)))
                                           : TavikView::minLevelDb;
        rmsArea.lineTo (x, levelY (rms));

        if (i == 0)
            peakLine.startNewSubPath (x, levelY (toDb (column.peak)));
        else
            peakLine.lineTo (x, levelY (toDb (column.peak)));
    }

    rmsArea.lineTo (area.getRight(), levelBottom);
    rmsArea.closeSubPath();
    // The cast selects the overload that takes alpha as 0 to 255; 89 is about 35 % opaque.
    g.setColour (Palette::muted.withAlpha (static_cast<juce::uint8> (89)));
    g.fillPath (rmsArea);
    g.setColour (Palette::muted.withAlpha (0.7f));
    g.strokePath (peakLine, juce::PathStrokeType (1.0f));

    // Scales as the history display draws them.
    g.setFont (juce::Font (juce::FontOptions (11.0f)));

    for (const auto r : { 0, 6, 12, 18, 24 })
    {
        const auto y = reductionY (static_cast<float> (r));
        g.setColour (Palette::muted.withAlpha (r == 0 ? 0.5f : 0.18f));
        g.drawHorizontalLine (static_cast<int> (y), area.getX(), area.getRight());
        g.setColour (Palette::muted);
        // The label box ends 6 pixels left of the plot, leaving that strip free for the threshold
        // marker.
        g.drawText (r == 0 ? juce::String ("0") : "-" + juce::String (r),
                    juce::Rectangle<float> (2.0f, y - 6.0f, area.getX() - 8.0f, 12.0f), juce::Justification::centredRight, true);
    }

    g.drawText (language == Language::spanish ? "REDUCCION dB" : "REDUCTION dB", juce::Rectangle<float> (area.getX() + 4.0f, area.getY() + grH + 2.0f, 140.0f, 12.0f),
                juce::Justification::centredLeft, true);

    for (const auto v : { 0, -12, -24, -36, -48 })
    {
        const auto y = levelY (static_cast<float> (v));
        g.setColour (Palette::muted.withAlpha (0.18f));
        g.drawHorizontalLine (static_cast<int> (y), area.getX(), area.getRight());
        g.setColour (Palette::muted);
        g.drawText (juce::String (v), juce::Rectangle<float> (2.0f, y - 6.0f, area.getX() - 8.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }

    // Named as the editor's history display names what drives the detector.
    const auto spanish = language == Language::spanish;
    const auto levelLabel = levelIsKey ? (spanish ? "CLAVE dBFS" : "KEY dBFS") : (spanish ? "ENTRADA dBFS" : "INPUT dBFS");
    g.drawText (levelLabel, juce::Rectangle<float> (area.getX() + 4.0f, levelTop + 1.0f, 140.0f, 12.0f),
                juce::Justification::centredLeft, true);

    // The deepest reduction of each column, hanging from the top.
    g.setColour (TavikView::barColour);

    for (size_t i = 0; i < columns.size(); ++i)
    {
        // Limited so that a bar cannot run out of its band into the level display below.
        const auto r = juce::jlimit (0.0f, TavikView::maxReductionDb, columns[i].maxReductionDb);

        if (r >= TavikView::barThresholdDb)
            g.fillRect (area.getX() + static_cast<float> (i), area.getY(), 1.0f,
                        juce::jmax (grH * r / TavikView::maxReductionDb, 1.0f));
    }

    const auto thresholdY = levelY (thresholdDb);
    g.setColour (Palette::accentBright);
    g.drawHorizontalLine (static_cast<int> (thresholdY), area.getX(), area.getRight());
    g.fillRect (area.getX() - 6.0f, thresholdY - 3.0f, 6.0f, 6.0f);

    // Time axis in minutes and seconds.
    const auto seconds = static_cast<double> (total) / rate;
    // Allows one tick per 110 pixels, so the 80-pixel label boxes keep clear of each other: a
    // 1536-pixel area asks for at most 13 intervals.
    const auto interval = tickInterval (seconds, std::max (2, plotArea().getWidth() / 110));
    g.setFont (lookAndFeel.getDisplayFont (16.0f));

    // The small tolerance keeps a tick that falls exactly on the end of the audio from being lost
    // to rounding.
    for (double t = 0.0; t <= seconds + 1.0e-9; t += interval)
    {
        const auto x = static_cast<float> (area.getX() + (t / seconds) * area.getWidth());
        g.setColour (Palette::muted.withAlpha (0.5f));
        g.drawVerticalLine (static_cast<int> (x), levelBottom, levelBottom + 5.0f);
        g.setColour (Palette::muted);
        g.drawText (clockText (t), juce::Rectangle<float> (x - 40.0f, levelBottom + 5.0f, 80.0f, 16.0f),
                    juce::Justification::centred, false);
    }

    // The caption: the file on top, the settings and figures under it.
    auto y = static_cast<float> (marginTop) - 4.0f;
    g.setColour (Palette::text);
    g.setFont (lookAndFeel.getDisplayFont (22.0f));
    g.drawText (caption[0], juce::Rectangle<float> (area.getX(), y, area.getWidth(), 22.0f), juce::Justification::centredLeft, true);

    // From here y is the top of the next caption row, and drawRow moves it down after each one.
    y = levelBottom + static_cast<float> (axisHeight) + 6.0f;
    const auto font = lookAndFeel.getDisplayFont (17.0f);
    g.setFont (font);

    // Squeezed a little rather than cut, where a row is too long for a narrow picture.
    const auto drawRow = [&] (const juce::String& text)
    {
        g.drawFittedText (text, juce::Rectangle<float> (area.getX(), y, area.getWidth(), static_cast<float> (captionLineHeight)).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.6f);
        y += static_cast<float> (captionLineHeight);
    };

    if (caption.size() > 1)
    {
        // The settings over two rows, split between items where the longer row is shortest.
        juce::StringArray items;
        // Commas separate the settings, so an item must not contain one itself.
        items.addTokens (caption[1], ",", "");
        items.trim();
        const auto rowOf = [&items] (int from, int to) { return items.joinIntoString (", ", from, to - from); };
        // Starts with everything on one row, and a split is taken only if it makes the longest row
        // narrower. With items about 100, 60 and 50 wide, splitting after the first gives 110 and
        // after the second 160, so the first wins.
        auto split = items.size();
        auto best = juce::GlyphArrangement::getStringWidth (font, caption[1]);

        for (int i = 1; i < items.size(); ++i)
        {
            // The comma is measured too, since the first row ends with one when the items are
            // split.
            const auto widest = std::max (juce::GlyphArrangement::getStringWidth (font, rowOf (0, i) + ","),
                                          juce::GlyphArrangement::getStringWidth (font, rowOf (i, items.size())));

            if (widest < best)
            {
                best = widest;
                split = i;
            }
        }

        g.setColour (Palette::muted);
        drawRow (rowOf (0, split) + (split < items.size() ? "," : ""));
        // Drawn even when empty, so the figures below keep their place whether or not the settings
        // were split.
        drawRow (rowOf (split, items.size()));
    }

    g.setColour (Palette::text);

    // Entry 1 took two rows, so entries 2 to 4 fill the remaining three of captionLines. Further
    // entries are dropped, as plotArea reserves no room for them.
    for (int line = 2; line < caption.size() && line < captionLines; ++line)
        drawRow (caption[line]);

    return image;
}

// Returns an empty block when the image cannot be encoded, so callers can tell failure by its
// size.
juce::MemoryBlock RenderPlot::encodePng (const juce::Image& image)
{
    juce::MemoryBlock data;
    juce::MemoryOutputStream stream (data, false);
    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, stream))
        return {};

    // The stream may have grown the block beyond what was written. Flushing trims it to the real
    // size, which has to happen before data is returned.
    stream.flush();
    return data;
}
