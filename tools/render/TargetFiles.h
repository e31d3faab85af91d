#pragma once

#include <juce_core/juce_core.h>

// The render tool's rules for the files it reads and writes, which are all
// outside input: links are followed, and nothing but a regular file is ever
// replaced.

/** The file a path finally names: symbolic links followed, also a dangling
    one, and ".." resolved against the real folders. */
juce::File resolveLinks (const juce::File& file);

/** True when both paths name the same file, whichever way they spell it
    (links, "..", hard links). Paths to files that do not exist yet compare
    by their resolved location. */
bool refersToSameFile (const juce::File& a, const juce::File& b);

/** True when something exists at the path that is not a regular file (after
    following links): a device, a FIFO, a socket or a folder. */
bool isSpecialFile (const juce::File& file);
