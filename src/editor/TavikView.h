#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/HistoryPoint.h"
#include "processor/ParameterTable.h"

#include <array>
#include <optional>
#include <utility>

/** The scrolling history display: the last 900 chunks of input level (grey
    area, lower band) and gain reduction (red bars hanging from the top), the
    threshold as a yellow line and the newest reduction as a number. Screen
    readers find it as text whose value is a summary of the newest point and
    whose help is its hover tip. Everything here runs on the message thread. */
class TavikView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    /** Number of points kept, one per 128-sample chunk. */
    static constexpr int HistoryLength = 900;

    /** An empty display: no points, threshold line at -18 dB, readout 0.0 dB. Message thread. */
    TavikView();

    /** Message thread. */
    ~TavikView() override;

    /** Appends n points (levels in dBFS, reductions in dB >= 0, oldest first);
        once full, each new point replaces the oldest. Does not repaint. Message thread. */
    void pushHistory (const float* levels, const float* reductions, int n) noexcept;

    /** Draws background, both scales, level area, reduction bars, threshold line and readout. */
    void paint (juce::Graphics& g) override;

    /** Number of valid points, 0 ... 900. */
    int getFilled() const noexcept { return filled; }

    /** Slot the next point goes into, 0 ... 899. */
    int getWriteIndex() const noexcept { return writeIndex; }

    /** Reduction of the last point pushed, dB (not limited). */
    float getLatestReductionDb() const noexcept { return latestReductionDb; }

    /** Point k in chronological order (0 the oldest, getFilled() - 1 the newest); k must be valid. */
    HistoryPoint pointAt (int k) const noexcept;

    /** The readout for a reduction in dB: "0.0 dB" below 0.05, otherwise "-" and one decimal, e.g. "-6.5 dB". */
    static juce::String readoutText (float reductionDb);

    /** What screen readers hear as the display's value, from the newest point: the reduction
        as the readout shows it, without the minus, and the input level in whole dBFS, e.g.
        "Gain reduction 8.6 dB, input -12 dBFS"; "input below -60 dBFS" under the level
        band, and "no input yet" before the first point. */
    juce::String getSummaryText() const;

    /** Tells screen readers that the summary changed, if its numbers moved since the last
        time and that was at least summaryAnnounceIntervalMs before `nowMs` (a millisecond
        counter); otherwise does nothing. Returns true when it told them. Called by the
        editor's timer; message thread, allocation-free unless a screen reader listens. */
    bool announceSummaryChange (juce::uint32 nowMs);

    /** Shortest time between two summary announcements: the summary is a sentence, and
        announced at the timer's rate it would never be heard to its end. */
    static constexpr juce::uint32 summaryAnnounceIntervalMs = 1000;

    /** Deepest reduction the bars show, dB; the bars' band spans 0 to this. */
    static constexpr float maxReductionDb = 24.0f;

    /** Lowest level the level band shows, dBFS; the band spans this to 0. */
    static constexpr float minLevelDb = -60.0f;

    /** Reductions below this draw no bar, dB. */
    static constexpr float barThresholdDb = 0.05f;

    /** Colour of the reduction bars. */
    static inline const juce::Colour barColour { 0xe0e5533bu };

    /** Threshold to draw across the level band, dBFS; written by the editor on every tick. Message thread. */
    float thresholdLineDb = Parameters::defaultOf (Parameters::threshold);

    /** While a key drives the detector, the level band shows the key's level (the
        processor queues it in place of the input's) and its label and spoken summary
        say so. Repaints when it changes. Message thread. */
    void setLevelIsKey (bool isKey);

    /** Corner radius of the display's background, pixels. */
    static constexpr float cornerSize = 6.0f;

    /** The part of the local bounds that paint always covers with opaque colour: all of it but the
        rounded corners. What lies under it never shows, so the parent need not draw there. */
    juce::RectangleList<int> getOpaqueArea() const;

    /** The part of the local bounds that new points, the threshold and the readout can change:
        the plot and the threshold marker beside it. The rest (frame, scale labels) stays put. */
    juce::Rectangle<int> getMovingArea() const;

    /** Repaints what the points pushed and the threshold set since the last call can have
        changed: the bands from their edge to as far as the bars or the level area reached
        before or reach now, the readout, and the threshold line where it was and where it is.
        The first call repaints the whole moving area. Message thread. */
    void repaintMovingParts();

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The numbers the summary speaks, as it rounds them: reduction in tenths of a dB, input
        in whole dB (below the band's floor all alike); both none before the first point. */
    std::pair<int, int> summaryNumbers() const noexcept;

    /** Where the parts go at the current size, in local coordinates. */
    struct Geometry
    {
        float plotX, plotW, right;
        float grH, levelTop, levelH, levelBottom;
        float step;

        float xAt (int k, int count) const noexcept { return right - static_cast<float> (count - 1 - k) * step; }
        float levelY (float levelDb) const noexcept;
    };

    Geometry geometry() const noexcept;

    /** How far the drawn content reaches into each band, in dB. */
    struct Reach
    {
        float deepestBarDb = 0.0f;          // 0 with no bar drawn
        float loudestLevelDb = -60.0f;      // meaningful only with hasLevelArea
        bool hasLevelArea = false;
        float thresholdDb = -18.0f;
    };

    Reach currentReach() const noexcept;

    /** The rows of the moving area that content reaching `reach` touches. */
    juce::RectangleList<int> areaReachedBy (const Reach& reach, const Geometry& geo) const;

    int slotOf (int k) const noexcept;

    /** Rectangles of the level band that the level area covers whole, one per few columns:
        filled opaque, the area there needs no background under it. */
    juce::RectangleList<int> wholeUnderLevelArea (const Geometry& geo) const;

    /** The four squares of the local bounds that hold the background's rounded corners. */
    std::array<juce::Rectangle<int>, 4> cornerSquares() const;

    /** The background colour over the whole view but `skip`, rounded at the corners. */
    void paintBackground (juce::Graphics& g, const juce::RectangleList<int>& skip) const;

    std::array<float, HistoryLength> levelRing {};
    std::array<float, HistoryLength> reductionRing {};
    int writeIndex = 0;
    int filled = 0;
    float latestReductionDb = 0.0f;
    bool levelIsKey = false;

    // What the last repaintMovingParts asked to show.
    std::optional<Reach> lastRepaintedReach;

    // The summary's numbers when screen readers last heard of a change, and when.
    std::pair<int, int> announcedNumbers { summaryNumbers() };
    std::optional<juce::uint32> lastAnnounceMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikView)
};
