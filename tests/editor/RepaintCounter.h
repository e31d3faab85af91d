#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Counts the repaints of the component it is installed on, without drawing anything. */
struct RepaintCounter : juce::CachedComponentImage
{
    int& count;

    explicit RepaintCounter (int& counter) : count (counter) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
};
