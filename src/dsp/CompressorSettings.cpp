#include "dsp/CompressorSettings.h"

#include <algorithm>

float autoMakeupDb (float thresholdDb, float ratio) noexcept
{
    return std::clamp (-thresholdDb * (1.0f - 1.0f / ratio) * 0.5f, 0.0f, 24.0f);
}

float CompressorSettings::effectiveMakeupDb() const noexcept
{
    return autoMakeup ? autoMakeupDb (thresholdDb, ratio) : makeupDb;
}
