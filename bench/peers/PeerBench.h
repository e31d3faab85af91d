#pragma once

#include "PeerSubjects.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// What the peer benchmark's measuring and its report share.

constexpr double mainRate = 48000.0;
constexpr int mainBlock = 512;
/** Block sizes of the tail table; the main one first. */
constexpr int tailBlocks[] { mainBlock, 64, 2048 };

/** Command line: --seconds S, --rounds R, --list (parameter names only),
    --memory (resident memory of our plug-in's instances only). */
struct Options
{
    double seconds = 10.0;
    int rounds = 31;
    bool listOnly = false;
    bool memoryOnly = false;
    bool valid = true;
};

/** Scaling cases for our plug-in: the main case first. */
struct ScalingCase
{
    double sampleRate;
    int blockSize;
};

constexpr ScalingCase scalingCases[] { { mainRate, mainBlock }, { 44100.0, mainBlock }, { 96000.0, mainBlock },
                                       { 192000.0, mainBlock }, { mainRate, 16 }, { mainRate, 64 },
                                       { mainRate, 2048 } };

/** One plug-in instance under test and what was measured of it. */
struct Subject
{
    PeerSubject subject;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> buffer;
    juce::String appliedSettings;
    juce::String problem;

    /** The settings as made, and a nearby value of each parameter for automation. */
    std::vector<float> heldValues, movedValues;

    std::vector<std::vector<double>> nsPerFrame;  ///< [material][round], main rate and block
    std::vector<std::vector<float>> blockNs;      ///< [tail block size] every programme block but the first
    std::vector<std::vector<float>> firstBlockNs; ///< [tail block size] the first block of every pass
    std::vector<double> heldNsPerFrame;           ///< [round] the pass before automation
    std::vector<double> automatedNsPerFrame;      ///< [round]
    std::vector<double> movedNsPerFrame;          ///< [round] every parameter held at its moved value
    std::vector<std::vector<double>> scalingNs;   ///< [scaling case][round]
};

/** How many parameters automation moves. */
int movedCount (const Subject& s);
