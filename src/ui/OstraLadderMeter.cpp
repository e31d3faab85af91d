#include "ui/OstraLadderMeter.h"

#include "ui/Palette.h"

#include <cmath>

namespace
{
    constexpr int numSegments = 16;

    juce::Colour litColour (int segment) noexcept
    {
        if (segment >= 14)
            return Palette::hot;

        if (segment >= 11)
            return juce::Colours::yellow;

        return Palette::accentBright;
    }
}

OstraLadderMeter::OstraLadderMeter()
{
    // paint fills the whole component with black before the segments.
    setOpaque (true);
}

void OstraLadderMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();

    g.fillAll (juce::Colours::black);

    auto t = juce::jlimit (0.0f, 1.0f, (levelDb + 48.0f) / 48.0f);

    // A NaN level must not turn into an arbitrary segment count.
    if (std::isnan (t))
        t = 0.0f;

    // Ties to even under the default rounding mode: exactly -46.5 dBFS lights nothing.
    const auto numLit = static_cast<int> (std::nearbyint (static_cast<float> (numSegments) * t));
    const auto segmentH = juce::jmax ((bounds.getHeight() - 15) / numSegments, 1);

    for (int i = 0; i < numSegments; ++i)
    {
        const auto top = bounds.getY() + bounds.getHeight() + 1 - (i + 1) * (segmentH + 1);
        g.setColour (i < numLit ? litColour (i) : Palette::muted.withAlpha (0.15f));
        g.fillRect (bounds.getX(), top, bounds.getWidth(), segmentH);
    }
}
