// The framework's plug-in module once more, with VST3 hosting switched on: the
// tests and tools load the built bundle as a host does, while the bundles
// themselves are built without any hosting code.
#include <juce_audio_processors/juce_audio_processors.cpp>
