#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Collects the areas repainted within the component it is installed on, in that component's
    coordinates, without drawing anything. Repaints of children arrive here only while the
    component is visible. */
struct RepaintRecorder : juce::CachedComponentImage
{
    juce::Component& owner;
    juce::RectangleList<int>& areas;

    RepaintRecorder (juce::Component& c, juce::RectangleList<int>& into) : owner (c), areas (into) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.add (owner.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}
};
