#include "ui/PanelDrawing.h"

#include "ui/Palette.h"

namespace
{
    const juce::Colour edgeColour { 0xff2a2e3du };

    juce::Rectangle<float> insetOutline (juce::Rectangle<float> area) noexcept
    {
        // Half-pixel inset so a 1-px outline lands on whole pixels.
        return { area.getX() + 0.5f, area.getY() + 0.5f,
                 juce::jmax (area.getWidth() - 1.0f, 0.0f), juce::jmax (area.getHeight() - 1.0f, 0.0f) };
    }

    void drawTopHighlight (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
    {
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.drawLine (area.getX() + cornerSize, area.getY() + 1.0f,
                    area.getRight() - cornerSize, area.getY() + 1.0f, 1.0f);
    }

    void drawVent (juce::Graphics& g, juce::Rectangle<float> strip)
    {
        g.setColour (juce::Colour (0xff0a0b10u));
        g.fillRoundedRectangle (strip, 5.0f);

        g.setColour (juce::Colour (0xff1c1f2bu));

        for (auto slotY = strip.getY() + 3.0f; slotY < strip.getBottom(); slotY += 6.0f)
            g.fillRect (juce::Rectangle<float> (strip.getX() + 1.0f, slotY, strip.getWidth() - 2.0f, 3.0f));

        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (strip, 5.0f, 1.0f);
    }
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    const auto x = area.getX();
    const auto y = area.getY();

    juce::ColourGradient face (juce::Colour (0xff1c1f2bu), x, y, juce::Colour (0xff14161fu), x, area.getBottom(), false);
    face.addColour (0.6, juce::Colour (0xff14161fu));
    g.setGradientFill (face);
    g.fillRoundedRectangle (area, cornerSize);

    juce::ColourGradient sheen (juce::Colours::transparentWhite, x, y,
                                juce::Colours::transparentWhite, area.getRight(), area.getBottom(), false);
    sheen.addColour (0.42, juce::Colours::transparentWhite);
    sheen.addColour (0.5, juce::Colours::white.withAlpha (0.05f));
    sheen.addColour (0.58, juce::Colours::transparentWhite);
    g.setGradientFill (sheen);
    g.fillRoundedRectangle (area, cornerSize);

    g.setColour (edgeColour);
    g.drawRoundedRectangle (insetOutline (area), cornerSize, 1.0f);

    drawTopHighlight (g, area, cornerSize);
}

void drawSideVents (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto stripHeight = area.getHeight() - 20.0f;
    drawVent (g, { area.getX() - 8.0f, area.getY() + 10.0f, 16.0f, stripHeight });
    drawVent (g, { area.getRight() - 8.0f, area.getY() + 10.0f, 16.0f, stripHeight });
}

void drawCornerScrews (juce::Graphics& g, juce::Rectangle<float> area, float inset)
{
    constexpr auto headSize = 13.0f;
    constexpr auto slotReach = 4.16f;

    const auto left = area.getX() + inset;
    const auto right = area.getRight() - inset - headSize;
    const auto top = area.getY() + inset;
    const auto bottom = area.getBottom() - inset - headSize;

    for (const auto corner : { juce::Point<float> (left, top), juce::Point<float> (right, top),
                               juce::Point<float> (left, bottom), juce::Point<float> (right, bottom) })
    {
        const auto head = juce::Rectangle<float> (corner.x, corner.y, headSize, headSize);

        juce::ColourGradient metal (juce::Colour (0xff6a7186u), corner.x + 4.16f, corner.y + 3.64f,
                                    juce::Colour (0xff0e0f14u), corner.x + headSize, corner.y + headSize, true);
        metal.addColour (0.55, juce::Colour (0xff363b4au));
        g.setGradientFill (metal);
        g.fillEllipse (head);

        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.drawEllipse (head, 1.0f);

        const auto c = head.getCentre();
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawLine (c.x - slotReach, c.y - slotReach, c.x + slotReach, c.y + slotReach, 1.0f);
        g.drawLine (c.x - slotReach, c.y + slotReach, c.x + slotReach, c.y - slotReach, 1.0f);
    }
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> area, bool active, float cornerSize)
{
    g.setColour (active ? Palette::accent.withAlpha (0.1f) : juce::Colours::white.withAlpha (0.015f));
    g.fillRoundedRectangle (area, cornerSize);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawRoundedRectangle (insetOutline (area).translated (0.0f, 1.0f), cornerSize, 2.0f);

    g.setColour (active ? Palette::accent.withAlpha (0.3f) : edgeColour);
    g.drawRoundedRectangle (insetOutline (area), cornerSize, 1.0f);

    drawTopHighlight (g, area, cornerSize);
}
