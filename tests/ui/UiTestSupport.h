#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "ui/Palette.h"

#include <cmath>
#include <cstdlib>

namespace uitest
{
    /** The accent family the editor installs: pale yellow, amber, mid yellow. */
    inline const AccentSet editorAccents { juce::Colour (0xffffe16au), juce::Colour (0xffd9a81fu), juce::Colour (0xffebc44fu) };

    /** Puts the process-wide accents back after a test, since every look-and-feel overwrites them. */
    class AccentGuard : public testing::Test
    {
    protected:
        void TearDown() override
        {
            Palette::accent = savedMain;
            Palette::accentLight = savedLight;
            Palette::accentBright = savedBright;
        }

    private:
        juce::Colour savedMain { Palette::accent };
        juce::Colour savedLight { Palette::accentLight };
        juce::Colour savedBright { Palette::accentBright };
    };

    /** A cleared ARGB image rendered by the software renderer. */
    inline juce::Image blankImage (int width, int height)
    {
        return juce::Image (juce::Image::ARGB, width, height, true);
    }

    /** Paints `component` alone at `width` x `height` into a fresh image. */
    inline juce::Image paintAlone (juce::Component& component, int width, int height)
    {
        component.setBounds (0, 0, width, height);
        auto image = blankImage (width, height);
        juce::Graphics g (image);
        component.paint (g);
        return image;
    }

    /** The largest channel difference, alpha included, between two images of one size. */
    inline int worstDifference (const juce::Image& a, const juce::Image& b)
    {
        const auto diff = [] (juce::uint8 u, juce::uint8 v) { return std::abs (static_cast<int> (u) - static_cast<int> (v)); };
        auto worst = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y);
                const auto q = b.getPixelAt (x, y);
                worst = juce::jmax (worst, diff (p.getAlpha(), q.getAlpha()), diff (p.getRed(), q.getRed()),
                                    juce::jmax (diff (p.getGreen(), q.getGreen()), diff (p.getBlue(), q.getBlue())));
            }

        return worst;
    }

    /** The pixel under the point at `radius` and `angle` (radians clockwise from 12 o'clock) about (cx, cy). */
    inline juce::Colour pixelAtPolar (const juce::Image& image, float cx, float cy, float radius, float angle)
    {
        const auto px = cx + radius * std::sin (angle);
        const auto py = cy - radius * std::cos (angle);
        return image.getPixelAt (static_cast<int> (std::floor (px)), static_cast<int> (std::floor (py)));
    }

    /** Channel-wise comparison of two colours, alpha included, within `tolerance` of 255. */
    inline testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 1)
    {
        const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs (static_cast<int> (a) - static_cast<int> (b)); };
        const auto worst = juce::jmax (juce::jmax (diff (actual.getAlpha(), expected.getAlpha()), diff (actual.getRed(), expected.getRed())),
                                       juce::jmax (diff (actual.getGreen(), expected.getGreen()), diff (actual.getBlue(), expected.getBlue())));

        if (worst <= tolerance)
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << "got 0x" << actual.toDisplayString (true)
                                           << ", expected 0x" << expected.toDisplayString (true)
                                           << " (off by " << worst << ")";
    }

    /** Colour channels only, for translucent pixels whose alpha is checked separately. */
    inline testing::AssertionResult rgbNear (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        return coloursNear (actual.withAlpha (static_cast<juce::uint8> (255)), expected.withAlpha (static_cast<juce::uint8> (255)), tolerance);
    }

    /** True for the warm yellow-amber accents of the editor and not for the grey-blue panel tones. */
    inline bool looksWarmAccent (juce::Colour c)
    {
        return c.getAlpha() > 100 && c.getRed() > 0xa0 && static_cast<int> (c.getRed()) - static_cast<int> (c.getBlue()) > 80;
    }

    /** Number of pixels in `area` whose colour channels are within `tolerance` of `colour` (alpha > 0). */
    inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        auto count = 0;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 200 && rgbNear (c, colour, tolerance))
                    ++count;

        return count;
    }
}
