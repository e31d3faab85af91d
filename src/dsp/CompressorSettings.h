#pragma once

/** The twelve compressor parameter values in their own units, handed to the
    engine once per block. Its starting values are the parameters' defaults
    (the parameter table checks that they agree). */
struct CompressorSettings
{
    float thresholdDb = -18.0f;
    float ratio = 4.0f;
    float attackMs = 10.0f;
    float releaseMs = 300.0f;
    bool autoRelease = false;
    float kneeDb = 6.0f;
    float makeupDb = 0.0f;
    bool autoMakeup = false;
    float mixPercent = 100.0f;
    float scHpHz = 20.0f;
    float linkPercent = 100.0f;
    bool rmsDetector = false;

    /** The make-up gain in dB that applies: manual, or with autoMakeup half the
        hard-knee reduction a 0 dBFS level would get, clamped to 0..24 dB. */
    float effectiveMakeupDb() const noexcept;
};

/** Automatic make-up in dB for a threshold and ratio, clamped to 0..24 dB. */
float autoMakeupDb (float thresholdDb, float ratio) noexcept;
