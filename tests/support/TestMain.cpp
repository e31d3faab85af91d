#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

// JUCE's message manager, fonts and images must exist for value trees,
// components and rendering to work in any test.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
