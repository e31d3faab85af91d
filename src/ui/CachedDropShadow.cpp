#include "ui/CachedDropShadow.h"

#include <cmath>

CachedDropShadow::CachedDropShadow (const juce::DropShadow& shadowToDraw, DrawOver drawOver)
    : shadow (shadowToDraw),
      over (std::move (drawOver))
{
}

void CachedDropShadow::drawForPath (juce::Graphics& g, const juce::Path& path)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! cachingEnabled || shadow.radius <= 0 || ! std::isfinite (scale) || scale <= 0.0f)
    {
        shadow.drawForPath (g, path);

        if (over)
            over (g, path);

        return;
    }

    if (image.isNull() || ! juce::exactlyEqual (scale, cachedScale) || path != cachedPath)
    {
        // The area juce::DropShadow blurs when nothing is clipped away.
        area = (path.getBounds().getSmallestIntegerContainer() + shadow.offset).expanded (shadow.radius + 1);
        image = {};

        // At a whole-number scale the copy lands on whole physical pixels. At others it may fall
        // between them and be resampled, which the soft shadow does not show but a sharp edge
        // drawn over it would: that is then drawn directly on every paint.
        overIsCached = over != nullptr && juce::exactlyEqual (scale, std::round (scale));

        // A shadow this small is not drawn at all.
        if (area.getWidth() > 2 && area.getHeight() > 2)
        {
            image = juce::Image (juce::Image::ARGB,
                                 static_cast<int> (std::ceil (static_cast<float> (area.getWidth()) * scale)),
                                 static_cast<int> (std::ceil (static_cast<float> (area.getHeight()) * scale)),
                                 true);
            juce::Graphics cacheGraphics (image);
            cacheGraphics.addTransform (juce::AffineTransform::translation (static_cast<float> (-area.getX()),
                                                                            static_cast<float> (-area.getY()))
                                            .scaled (scale));
            shadow.drawForPath (cacheGraphics, path);

            if (overIsCached)
                over (cacheGraphics, path);
        }

        cachedPath = path;
        cachedScale = scale;
    }

    if (image.isValid() && g.clipRegionIntersects (area))
    {
        // Drawn over a transparent image, each pixel holds exactly the colour the shadow
        // would have blended in, so where the copy lands on whole pixels it matches drawing
        // directly pixel for pixel. What is drawn over it is blended into the image first,
        // which differs from drawing directly by a shade where both are translucent.
        g.setColour (juce::Colours::black);
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale)
                                           .translated (static_cast<float> (area.getX()), static_cast<float> (area.getY())));
    }

    if (over != nullptr && ! (overIsCached && image.isValid()))
        over (g, path);

    g.setColour (shadow.colour);
}
