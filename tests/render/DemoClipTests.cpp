#include "DemoClip.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (DemoClip, isTheSameEveryTime)
{
    const auto a = DemoClip::synthesise();
    const auto b = DemoClip::synthesise();

    ASSERT_EQ (a.getNumChannels(), 2);
    ASSERT_EQ (a.getNumSamples(), 8 * 48000);
    ASSERT_EQ (b.getNumSamples(), a.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0);

    EXPECT_NEAR (juce::Decibels::gainToDecibels (a.getMagnitude (0, a.getNumSamples())), -0.5f, 0.01f);
}

TEST (DemoClip, makesTheCompressorWorkAfterAQuietIntro)
{
    // At the default settings: hardly any reduction in the first second (the
    // intro), plenty once the drums come in.
    auto clip = DemoClip::synthesise();
    const auto introLength = (int) DemoClip::sampleRate;
    const juce::AudioBuffer<float> intro (clip.getArrayOfWritePointers(), 2, introLength);

    EXPECT_LT (RenderTestSupport::deepestReduction (intro, DemoClip::sampleRate), 1.0f);
    EXPECT_GT (RenderTestSupport::deepestReduction (clip, DemoClip::sampleRate, introLength), 8.0f);
}
