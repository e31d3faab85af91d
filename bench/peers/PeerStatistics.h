#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The median, NaN for no values. */
double median (std::vector<double> v);

/** The value below which the fraction q of the sorted values lie (nearest rank). */
double quantile (const std::vector<float>& sorted, double q);

/** The machine's own tail: `count` busy waits on the clock as long as `medianNs`,
    each timed like a block. Interrupts and the hypervisor take the same share of any
    work of that length, so a plug-in's tail at or under this one is the machine's,
    not the plug-in's. Returns the sorted times. */
std::vector<float> machineTail (double medianNs, size_t count);

/** A figure with `decimals` decimals, right-aligned in `width` characters. */
juce::String fixed (double v, int decimals, int width = 0);
