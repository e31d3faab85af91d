#pragma once

#include <juce_graphics/juce_graphics.h>

/** The shared colours of the Ostrawerk panel look: six fixed tones and the
    process-wide accent family. Read on the message thread while painting. */
namespace Palette
{
    /** Window background, hover-tip fill, text of pressed text buttons, fader grip line. */
    inline const juce::Colour background { 0xff06070du };

    /** Face of text buttons, combo boxes, menus, slider text boxes, pills and the language switch. */
    inline const juce::Colour surface { 0xff0d0f18u };

    /** Fader track. */
    inline const juce::Colour track { 0xff11131au };

    /** Outlines, tick marks, the fader's zero mark, secondary text and unlit meter segments. */
    inline const juce::Colour muted { 0xff7a87a3u };

    /** Primary text and the VU needle. */
    inline const juce::Colour text { 0xffc9d2e0u };

    /** Alarm tone: the record dot and the top zone of the meters. */
    inline const juce::Colour hot { 0xffff5a36u };

    // The accent family is shared by every editor in the process: each new
    // OstraLookAndFeel overwrites it, so these are the only mutable globals we keep.

    /** Main accent tone; written only by OstraLookAndFeel's constructor, message thread. */
    inline juce::Colour accent { 0xff3d7bffu };

    /** Lighter accent tone; written only by OstraLookAndFeel's constructor, message thread. */
    inline juce::Colour accentLight { 0xff7fa8ffu };

    /** Brightest accent tone; written only by OstraLookAndFeel's constructor, message thread. */
    inline juce::Colour accentBright { 0xffa6f0ffu };
}

/** The accent family handed to OstraLookAndFeel, which copies it into Palette. */
struct AccentSet
{
    /** Brightest tone, becomes Palette::accentBright. */
    juce::Colour bright;

    /** Main tone, becomes Palette::accent. */
    juce::Colour main;

    /** Lighter tone, becomes Palette::accentLight. */
    juce::Colour light;
};

namespace Palette
{
    /** The product's own accent family: the editor and the renderer's plot are drawn in it. */
    inline const AccentSet tavikAccents { juce::Colour (0xffffe16au), juce::Colour (0xffd9a81fu), juce::Colour (0xffebc44fu) };
}
