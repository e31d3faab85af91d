#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A picture of a whole render in the history display's language: gain
    reduction as red bars hanging from the top, the level of what drove the
    detector (the input, or a key) in grey below (RMS filled, peak as a
    line), the threshold as a line, a time axis and caption lines. Each pixel
    column summarises its stretch of the file, so memory depends on the
    width only. */
class RenderPlot
{
public:
    static constexpr int defaultWidth = 1600, defaultHeight = 600;
    static constexpr int minWidth = 400, minHeight = 300, maxSide = 8192;

    /** An empty plot of width x height pixels over a file of totalSamples. */
    RenderPlot (int width, int height, juce::int64 totalSamples, double sampleRate);

    /** Records one measured chunk of `length` samples starting at startSample:
        the peak (linear) of the input or key, its sum of squares over `values`
        samples (all channels), and the gain reduction in dB. Every column the
        chunk spans shows it, so a short file draws no gaps. */
    void addChunk (juce::int64 startSample, int length, float peak, double sumOfSquares, int values, float reductionDb);

    /** Draws the plot with the threshold line at thresholdDb and the caption
        lines: the first one larger, on top; the second (the settings, items
        separated by ", ") over two rows under the plot; the rest one row each.
        Needs the GUI initialised. */
    juce::Image draw (const juce::StringArray& caption, float thresholdDb) const;

    /** The area the bars and levels are drawn in. */
    juce::Rectangle<int> plotArea() const noexcept;

    /** The top and height of the reduction band within plotArea, and the top of the level band. */
    float reductionBandHeight() const noexcept;
    float levelBandTop() const noexcept;

    /** The x of the column that shows the given time in the file, in seconds. */
    int xForSeconds (double seconds) const noexcept;

    /** The image as a PNG file's bytes (empty if it cannot be encoded). */
    static juce::MemoryBlock encodePng (const juce::Image& image);

    /** The language of the scale and band labels; the caption is the caller's. */
    enum class Language
    {
        english,
        spanish
    };

    Language language = Language::english;
    /** The level band shows a key's level (it drove the detector), labelled so. */
    bool levelIsKey = false;

private:
    struct Column
    {
        float maxReductionDb = 0.0f;
        float peak = 0.0f;
        double sumOfSquares = 0.0;
        juce::int64 values = 0;
    };

    int columnFor (juce::int64 sample) const noexcept;

    int width, height;
    juce::int64 total;
    double rate;
    std::vector<Column> columns;
};
