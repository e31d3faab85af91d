#pragma once

#include "PeerBench.h"
#include "PeerSignals.h"

#include <vector>

/** Prints the tables of what was measured to standard output. False when the
    floor or our plug-in has a figure that is not finite. */
bool printReport (const std::vector<Subject>& subjects, const std::vector<Material>& materials, const Options& options);
