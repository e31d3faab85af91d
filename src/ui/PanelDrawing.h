#pragma once

#include <juce_graphics/juce_graphics.h>

// The hardware faceplate pieces the editor paints behind its controls. They keep
// no state and draw in the caller's coordinates, on the message thread.

/** The panel face: a dark vertical gradient with one faint diagonal sheen, an edge
    line and a top highlight; `cornerSize` in pixels (>= 0). */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize);

/** A vent strip centred on the left and on the right edge of `area`; the outer
    halves fall outside the area. */
void drawSideVents (juce::Graphics& g, juce::Rectangle<float> area);

/** Four 13-px screw heads, `inset` pixels in from each corner of `area`. */
void drawCornerScrews (juce::Graphics& g, juce::Rectangle<float> area, float inset);

/** A recessed well; `active` tints its floor and edge with the accent;
    `cornerSize` in pixels (>= 0). */
void drawWell (juce::Graphics& g, juce::Rectangle<float> area, bool active, float cornerSize);
