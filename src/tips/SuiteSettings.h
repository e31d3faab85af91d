#pragma once

#include <juce_core/juce_core.h>

// The one preference the suite keeps outside host projects: the hover-tip
// language, in a one-line file shared by every instance. Message thread only.

/** The settings file: "suite-settings.txt" in the folder "ostrawerk" of the user's
    application-data folder; worked out afresh on each call. */
juce::File getSuiteSettingsFile();

/** The stored tip language: 1 (Spanish) if the file holds "tooltips=es" anywhere,
    otherwise 0 (English), also when the file is missing, unreadable, not a
    regular file or larger than 4 KiB. */
int loadTipLanguage();

/** Replaces the file with the single line "tooltips=es" (language 1) or
    "tooltips=en" (any other value), creating its folder; failures are ignored. */
void saveTipLanguage (int language);
