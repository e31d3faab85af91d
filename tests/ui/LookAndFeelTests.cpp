#include "ui/UiTestSupport.h"

#include "ui/OstraLookAndFeel.h"
#include "ui/OstraPillButton.h"

#include <string>
#include <vector>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    juce::Colour defaultPopupHighlight()
    {
        return juce::LookAndFeel_V4().findColour (juce::PopupMenu::highlightedBackgroundColourId);
    }
}

class UiLookAndFeel : public uitest::AccentGuard
{
};

TEST_F (UiLookAndFeel, EachNewLookAndFeelRecoloursTheWholeProcess)
{
    const AccentSet first { juce::Colour (0xff112233u), juce::Colour (0xff445566u), juce::Colour (0xff778899u) };
    const AccentSet second { juce::Colour (0xffaa0011u), juce::Colour (0xff00bb22u), juce::Colour (0xff3300ccu) };

    OstraLookAndFeel firstLookAndFeel { first };
    EXPECT_EQ (Palette::accentBright, first.bright);
    EXPECT_EQ (Palette::accent, first.main);
    EXPECT_EQ (Palette::accentLight, first.light);
    EXPECT_EQ (firstLookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), first.main);
    EXPECT_NE (defaultPopupHighlight(), first.main);

    // A pill that belongs to the first look-and-feel picks up the second accent on its next paint.
    OstraPillButton pill { "PEAK" };
    pill.setLookAndFeel (&firstLookAndFeel);
    pill.setToggleState (true, juce::dontSendNotification);
    pill.setBounds (0, 0, 100, 28);

    OstraLookAndFeel secondLookAndFeel { second };
    EXPECT_EQ (Palette::accentBright, second.bright);
    EXPECT_EQ (Palette::accent, second.main);
    EXPECT_EQ (Palette::accentLight, second.light);
    EXPECT_EQ (secondLookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), second.main);
    EXPECT_EQ (firstLookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId), first.main);

    auto image = uitest::blankImage (100, 28);
    {
        juce::Graphics g (image);
        pill.paintButton (g, false, false);
    }
    EXPECT_TRUE (uitest::rgbNear (image.getPixelAt (1, 14), second.bright, 2));

    pill.setLookAndFeel (nullptr);
}

TEST_F (UiLookAndFeel, FontsUseTheEmbeddedFacesAtTheirSizes)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    juce::Label label { {}, "THRESHOLD" };
    label.setFont (juce::Font (juce::FontOptions (40.0f)));
    juce::TextButton button { "OK" };
    juce::ComboBox box;

    struct Case
    {
        const char* where;
        juce::Font font;
        const char* family;
        float height;
    };

    const Case cases[] {
        { "label, whatever its own font", lookAndFeel.getLabelFont (label), "Chakra Petch", 15.0f },
        { "text button, any height", lookAndFeel.getTextButtonFont (button, 60), "VT323", 18.0f },
        { "combo box", lookAndFeel.getComboBoxFont (box), "VT323", 20.0f },
        { "display font", lookAndFeel.getDisplayFont (22.0f), "VT323", 22.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        ASSERT_NE (c.font.getTypefacePtr(), nullptr);
        EXPECT_EQ (c.font.getTypefacePtr()->getName(), c.family);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
        EXPECT_FALSE (c.font.isBold());
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), 0.0f);
    }
}

TEST_F (UiLookAndFeel, MissingTypefaceFallsBackToTheDefaultFace)
{
    const auto fallback = OstraLookAndFeel::makeFont (nullptr, 17.0f);
    const auto plain = juce::Font (juce::FontOptions (17.0f));

    EXPECT_FLOAT_EQ (fallback.getHeight(), 17.0f);
    EXPECT_EQ (fallback.getTypefaceName(), plain.getTypefaceName());
    EXPECT_EQ (fallback.getTypefacePtr(), plain.getTypefacePtr());

    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    const auto display = lookAndFeel.getDisplayFont (17.0f);
    EXPECT_EQ (OstraLookAndFeel::makeFont (display.getTypefacePtr(), 17.0f).getTypefacePtr(), display.getTypefacePtr());
    EXPECT_NE (display.getTypefacePtr(), plain.getTypefacePtr());
}

TEST_F (UiLookAndFeel, KnobPointsAtItsValueAndArcsFromTheStart)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    const auto params = knob.getRotaryParameters();
    ASSERT_FLOAT_EQ (params.startAngleRadians, 1.2f * pi);
    ASSERT_FLOAT_EQ (params.endAngleRadians, 2.8f * pi);

    // 106 x 106: a 100-px square, R = 50 about (53, 53).
    constexpr float c = 53.0f;
    constexpr float r = 50.0f;

    struct Case
    {
        float proportion;
        float pointerAngle;
        bool arcAtTenOClock;
    };

    const Case cases[] {
        { 0.0f, 1.2f * pi, false },   // about 7 o'clock, no arc at all
        { 0.5f, 2.0f * pi, true },    // straight up
        { 1.0f, 2.8f * pi, true },    // about 5 o'clock
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE ("proportion " + std::to_string (k.proportion));
        auto image = uitest::blankImage (106, 106);
        {
            juce::Graphics g (image);
            lookAndFeel.drawRotarySlider (g, 0, 0, 106, 106, k.proportion, params.startAngleRadians, params.endAngleRadians, knob);
        }

        EXPECT_TRUE (uitest::looksWarmAccent (uitest::pixelAtPolar (image, c, c, 0.45f * r, k.pointerAngle)));
        EXPECT_FALSE (uitest::looksWarmAccent (uitest::pixelAtPolar (image, c, c, 0.45f * r, k.pointerAngle + 0.6f)));
        EXPECT_FALSE (uitest::looksWarmAccent (uitest::pixelAtPolar (image, c, c, 0.45f * r, k.pointerAngle - 0.6f)));
        EXPECT_EQ (uitest::looksWarmAccent (uitest::pixelAtPolar (image, c, c, 0.78f * r, -pi / 3.0f)), k.arcAtTenOClock);

        // Every tick is there, whatever the value: the top one (i = 10) and a gap beside it.
        EXPECT_GT (uitest::pixelAtPolar (image, c, c, 0.92f * r, 0.0f).getAlpha(), 20);
        EXPECT_EQ (uitest::pixelAtPolar (image, c, c, 0.92f * r, 0.04f * pi).getAlpha(), 0);
        EXPECT_GT (uitest::pixelAtPolar (image, c, c, 0.92f * r, 1.2f * pi).getAlpha(), 20);
    }
}

TEST_F (UiLookAndFeel, FaderFillsFromTheBottomAndMarksZeroOnlyWhenItIsInRange)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };

    struct Case
    {
        double minimum, maximum;
        bool zeroMark;
    };

    const Case cases[] {
        { -24.0, 12.0, true },
        { 0.0, 10.0, false },
        { -10.0, 0.0, false },
        { 2.0, 8.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("range " + std::to_string (c.minimum) + " to " + std::to_string (c.maximum));
        juce::Slider fader { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
        fader.setLookAndFeel (&lookAndFeel);
        fader.setBounds (0, 0, 30, 200);
        fader.setRange (c.minimum, c.maximum);

        // The framework hands a one-value slider the positions of its unused
        // min/max values; the fill must still span the real travel.
        const auto bottom = (int) fader.getPositionOfValue (c.minimum);
        const auto top = (int) fader.getPositionOfValue (c.maximum);
        const auto unused = (float) fader.getPositionOfValue (0.0);

        auto image = uitest::blankImage (30, 200);
        {
            juce::Graphics g (image);
            lookAndFeel.drawLinearSlider (g, 0, 0, 30, 200, 120.0f, unused, unused, juce::Slider::LinearVertical, fader);
        }

        // Column 2 is outside the 6-px track (x 12..17); away from the cap only the zero mark reaches it.
        std::vector<int> markedRows;

        for (int row = 0; row < 200; ++row)
            if ((row < 105 || row > 136) && image.getPixelAt (2, row).getAlpha() > 0)
                markedRows.push_back (row);

        if (! c.zeroMark)
        {
            EXPECT_TRUE (markedRows.empty());
        }
        else
        {
            // -24..+12 puts 0 dB two thirds of the way up the travel.
            const auto zeroRow = (int) std::lround (bottom + (top - bottom) * 2.0 / 3.0);
            ASSERT_FALSE (markedRows.empty());
            EXPECT_GE (markedRows.front(), zeroRow - 1);
            EXPECT_LE (markedRows.back(), zeroRow + 1);
            EXPECT_TRUE (uitest::rgbNear (image.getPixelAt (2, zeroRow), Palette::muted, 8)); // anti-aliased at a fractional row
        }

        // The fill runs from the cap down to the bottom of the travel and no further.
        EXPECT_TRUE (uitest::looksWarmAccent (image.getPixelAt (15, (120 + bottom) / 2)));
        EXPECT_TRUE (uitest::looksWarmAccent (image.getPixelAt (15, bottom - 1)));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (15, bottom + 2), Palette::track, 1));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (15, 100), Palette::track, 1));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (15, top + 2), Palette::track, 1));
        fader.setLookAndFeel (nullptr);
    }
}

TEST_F (UiLookAndFeel, FaderFillStaysInsideTheTravelWhenTheCapIsOutside)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    juce::Slider fader { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    fader.setLookAndFeel (&lookAndFeel);
    fader.setBounds (0, 0, 30, 200);
    fader.setRange (-24.0, 12.0);
    const auto bottom = (int) fader.getPositionOfValue (-24.0);
    const auto top = (int) fader.getPositionOfValue (12.0);

    // Cap far above the top of the travel: the fill still starts at the travel's end.
    auto image = uitest::blankImage (30, 200);
    {
        juce::Graphics g (image);
        lookAndFeel.drawLinearSlider (g, 0, 0, 30, 200, -40.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, fader);
    }

    EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (15, top - 3), Palette::track, 1));
    EXPECT_TRUE (uitest::looksWarmAccent (image.getPixelAt (15, top + 1)));
    EXPECT_TRUE (uitest::looksWarmAccent (image.getPixelAt (15, bottom - 1)));
    fader.setLookAndFeel (nullptr);
}

TEST_F (UiLookAndFeel, SideFaderFillsFromTheLeftEndOfItsTravelToTheCapAndNoFurther)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    juce::Slider fader { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    fader.setLookAndFeel (&lookAndFeel);
    fader.setBounds (0, 0, 200, 18);
    fader.setRange (0.0, 20.0);
    const auto left = (int) fader.getPositionOfValue (0.0);
    const auto right = (int) fader.getPositionOfValue (20.0);
    ASSERT_LT (left, right);

    // Row 9 runs along the middle of the 6-px track; probes keep clear of the cap and its shadow.
    const struct
    {
        float capX;
        std::vector<int> filled, empty;
    } cases[] {
        { 100.0f, { left + 1, 60 }, { 140, right - 1 } },
        { 20.0f + (float) right, { left + 1, 100, right - 1 }, { right + 3 } },  // cap past the end
        { -40.0f, {}, { left + 12, 100, right - 1 } },                            // cap before the start
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("cap at " + std::to_string (c.capX));
        auto image = uitest::blankImage (200, 18);
        {
            juce::Graphics g (image);
            lookAndFeel.drawLinearSlider (g, 0, 0, 200, 18, c.capX, 0.0f, 0.0f, juce::Slider::LinearHorizontal, fader);
        }

        for (const auto x : c.filled)
            EXPECT_TRUE (uitest::looksWarmAccent (image.getPixelAt (x, 9))) << x;

        for (const auto x : c.empty)
            EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (x, 9), Palette::track, 1)) << x;
    }

    // The cap stands across the whole height at its position, lighter than the track.
    auto image = uitest::blankImage (200, 18);
    {
        juce::Graphics g (image);
        lookAndFeel.drawLinearSlider (g, 0, 0, 200, 18, 100.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, fader);
    }

    for (const auto y : { 2, 9, 15 })
        EXPECT_GT (image.getPixelAt (97, y).getBrightness(), 0.5f) << y;

    fader.setLookAndFeel (nullptr);
}

TEST_F (UiLookAndFeel, BypassDotIsGreyWhenBypassedAndRedWhileRecording)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    juce::ToggleButton bypass;
    bypass.setBounds (0, 0, 120, 30);

    for (const auto bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processing");
        bypass.setToggleState (bypassed, juce::dontSendNotification);

        auto image = uitest::blankImage (120, 30);
        {
            juce::Graphics g (image);
            lookAndFeel.drawToggleButton (g, bypass, false, false);
        }

        // The dot fills (5, 5, 20, 20); its pulse never drops below alpha 0.1.
        const auto dot = image.getPixelAt (15, 15);
        EXPECT_TRUE (uitest::rgbNear (dot, bypassed ? Palette::muted : Palette::hot, bypassed ? 1 : 12));
        EXPECT_GE (dot.getAlpha(), bypassed ? 255 : 25);
        EXPECT_EQ (image.getPixelAt (15, 2).getAlpha(), 0);

        const auto textArea = juce::Rectangle<int> (34, 0, 82, 30);
        EXPECT_GE (uitest::countPixelsNear (image, textArea, bypassed ? Palette::muted : Palette::text, 30), 4);
    }
}

TEST_F (UiLookAndFeel, TextButtonBackgroundFollowsPressAndHover)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    juce::TextButton button { "OK" };
    button.setBounds (0, 0, 80, 24);

    struct Case
    {
        bool highlighted, down;
        juce::Colour fill;
    };

    const Case cases[] {
        { false, false, Palette::surface },
        { true, false, Palette::surface.brighter (0.2f) },
        { true, true, Palette::accent },
    };

    for (const auto& c : cases)
    {
        auto image = uitest::blankImage (80, 24);
        {
            juce::Graphics g (image);
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        }

        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (40, 12), c.fill, 1));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (0, 12), Palette::muted, 1));
        EXPECT_TRUE (uitest::coloursNear (image.getPixelAt (79, 23), Palette::muted, 1));
    }
}

TEST_F (UiLookAndFeel, TooltipOpensAwayFromThePointerAndStaysInsideTheParent)
{
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    const juce::String tip { "Output trim, -24 to +12 dB, after everything." };
    const auto wide = juce::Rectangle<int> (0, 0, 1200, 800);

    const auto reference = lookAndFeel.getTooltipBounds (tip, { 100, 100 }, wide);
    const auto w = reference.getWidth();
    const auto h = reference.getHeight();
    ASSERT_GT (w, 20);
    ASSERT_GT (h, 14);
    ASSERT_GT (214 + w, 400) << "the tip must be wide enough for the push-back case below";

    struct Case
    {
        const char* where;
        juce::Point<int> pointer;
        juce::Rectangle<int> parent;
        juce::Rectangle<int> expected;
    };

    const Case cases[] {
        { "upper left", { 100, 100 }, wide, { 124, 108, w, h } },
        { "lower right", { 1000, 700 }, wide, { 1000 - w - 12, 700 - h - 6, w, h } },
        { "upper right", { 1000, 100 }, wide, { 1000 - w - 12, 108, w, h } },
        { "exactly at the centre", { 600, 400 }, wide, { 624, 408, w, h } },
        { "pushed back from the right edge", { 190, 10 }, { 0, 0, 400, 300 }, { 400 - w, 18, w, h } },
        { "shrunk to a narrow parent", { 10, 10 }, { 0, 0, 100, 300 }, { 0, 18, 100, h } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        EXPECT_EQ (lookAndFeel.getTooltipBounds (tip, c.pointer, c.parent).toString(), c.expected.toString());
    }

    // Long tips wrap at 340 px of text, so the box never grows past 360 px; it grows in height instead.
    const juce::String longTip { "Release: how fast the compressor lets go once the level falls back under the threshold. "
                                 "Short times pump, long times smooth; with automatic release on, this is the slowest it goes." };
    const auto longBounds = lookAndFeel.getTooltipBounds (longTip, { 100, 100 }, wide);
    EXPECT_LE (longBounds.getWidth(), 360);
    EXPECT_GT (longBounds.getWidth(), 300);
    EXPECT_GT (longBounds.getHeight() - 14, 2 * (h - 14));
}

TEST_F (UiLookAndFeel, KnobAndFaderShadowsFollowEachSizeScaleAndPosition)
{
    // One look-and-feel keeps its shadows between paints; each paint must still match what a
    // look-and-feel painting that knob or fader for the first time draws.
    OstraLookAndFeel shared { uitest::editorAccents };
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider fader { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    fader.setRange (-24.0, 12.0);
    const auto params = knob.getRotaryParameters();

    struct Step
    {
        int knobSize;
        float faderPos;
        float scale;
    };

    const Step steps[] {
        { 78, 120.0f, 1.0f }, { 78, 120.0f, 2.0f }, { 64, 120.0f, 2.0f },
        { 64, 87.5f, 2.0f }, { 78, 87.5f, 1.0f }, { 78, 120.0f, 1.0f },
    };

    const auto paint = [&] (OstraLookAndFeel& lookAndFeel, const Step& step)
    {
        auto image = uitest::blankImage (juce::roundToInt (140.0f * step.scale), juce::roundToInt (200.0f * step.scale));
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (step.scale));
        lookAndFeel.drawRotarySlider (g, 0, 0, step.knobSize, step.knobSize, 0.4f, params.startAngleRadians, params.endAngleRadians, knob);
        g.setOrigin ({ 100, 0 });
        fader.setBounds (100, 0, 30, 200);
        lookAndFeel.drawLinearSlider (g, 0, 0, 30, 200, step.faderPos, 0.0f, 0.0f, juce::Slider::LinearVertical, fader);
        return image;
    };

    for (const auto& step : steps)
    {
        OstraLookAndFeel fresh { uitest::editorAccents };
        const auto expected = paint (fresh, step);
        const auto actual = paint (shared, step);
        auto differing = 0;

        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                if (expected.getPixelAt (x, y) != actual.getPixelAt (x, y))
                    ++differing;

        EXPECT_EQ (differing, 0) << "knob " << step.knobSize << ", fader at " << step.faderPos << ", " << step.scale << "x";
    }
}

/** The look-and-feel's cached knob and fader-cap pictures, for comparing with drawing directly. */
struct LookAndFeelTestAccess
{
    static void setCachingEnabled (OstraLookAndFeel& l, bool enabled)
    {
        l.knobBody.setCachingEnabled (enabled);
        l.faderCapShadow.setCachingEnabled (enabled);
    }
};

TEST_F (UiLookAndFeel, CachedKnobDiffersFromDrawingDirectlyOnlyByAShade)
{
    // The knob's body is kept in one image with its shadow, blended together before they reach
    // the panel: where the rim's edge and the shadow overlap that may move a pixel by a shade.
    OstraLookAndFeel lookAndFeel { uitest::editorAccents };
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    const auto params = knob.getRotaryParameters();

    for (const auto scale : { 1.0f, 1.5f, 2.0f })
        for (const auto size : { 78, 64 })
        {
            const auto paint = [&]
            {
                auto image = uitest::blankImage (juce::roundToInt (100.0f * scale), juce::roundToInt (100.0f * scale));
                image.clear (image.getBounds(), juce::Colour (0xff1c1f2bu));
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setOrigin ({ 9, 5 });
                lookAndFeel.drawRotarySlider (g, 0, 0, size, size, 0.7f, params.startAngleRadians, params.endAngleRadians, knob);
                return image;
            };

            LookAndFeelTestAccess::setCachingEnabled (lookAndFeel, false);
            const auto direct = paint();
            LookAndFeelTestAccess::setCachingEnabled (lookAndFeel, true);
            const auto cached = paint();

            auto changed = 0;

            for (int y = 0; y < direct.getHeight(); ++y)
                for (int x = 0; x < direct.getWidth(); ++x)
                    if (direct.getPixelAt (x, y) != juce::Colour (0xff1c1f2bu))
                        ++changed;

            EXPECT_LE (uitest::worstDifference (direct, cached), 3) << size << " px at " << scale << "x";
            EXPECT_GT (changed, size * size / 2) << "the knob is drawn at all";
        }
}
