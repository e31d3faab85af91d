#include "ui/OstraVuArc.h"

#include "ui/Palette.h"

#include <cmath>

namespace
{
    constexpr auto minDb = -36.0f;
    constexpr auto spanDb = 39.0f;

    void strokeScaleArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void OstraVuArc::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();

    g.setColour (juce::Colour (0xff030304u));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.0f);

    // The arc stands 15 % of the usable height above the bottom margin, leaving room for the caption.
    const auto usableH = juce::jmax (h - 12.0f, 0.0f);
    const auto usableW = juce::jmax (w - 16.0f, 0.0f);
    const auto cx = x + 8.0f + usableW / 2.0f;
    const auto cy = y + 6.0f + 0.85f * usableH;
    const auto radius = juce::jmin (0.85f * usableH, usableW / 2.0f);
    const auto halfPi = juce::MathConstants<float>::halfPi;
    const auto zoneEdge = juce::MathConstants<float>::pi / 5.0f;

    if (radius > 0.0f)
    {
        strokeScaleArc (g, cx, cy, radius, -halfPi, halfPi, juce::Colour (0xff232635u));
        strokeScaleArc (g, cx, cy, radius, -halfPi, zoneEdge, Palette::accentBright);
        strokeScaleArc (g, cx, cy, radius, zoneEdge, halfPi, Palette::hot);
    }

    const auto t = juce::jlimit (0.0f, 1.0f, (levelDb - minDb) / spanDb);
    const auto angle = t * juce::MathConstants<float>::pi - halfPi;
    const auto needleLength = 0.92f * radius;
    g.setColour (Palette::text);
    g.drawLine (cx, cy, cx + needleLength * std::sin (angle), cy - needleLength * std::cos (angle), 2.0f);
    g.fillEllipse (cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);

    const auto captionH = juce::jmin (h, 14.0f);
    g.setColour (Palette::muted);
    g.setFont (juce::Font (juce::FontOptions (11.0f)).withExtraKerningFactor (0.1f));
    g.drawText ("VU", juce::Rectangle<float> (x, y + h - captionH, w, captionH), juce::Justification::centred, true);
}
