/*
 * Draws the interface's controls and tooltips from the colours in Palette and two typefaces
 * embedded in the binary. The constructor writes the accents into Palette, loads the typefaces and
 * registers the colours that stock widgets look up; the drawing methods read Palette again on each
 * call, so they follow its current accents. Fonts are built by makeFont, which accepts a missing
 * typeface. Linear sliders split into a vertical path and drawSideFader, which share
 * paintFaderCap, while the tooltip methods share layoutTipText so that measured and painted text
 * agree.
 */
#include "ui/OstraLookAndFeel.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    juce::Typeface::Ptr loadTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    }

    // Angles are radians clockwise from twelve o'clock, as JUCE's rotary angles are: 0 gives (cx,
    // cy - radius) and a quarter turn gives (cx + radius, cy). The cosine is subtracted because y
    // grows downwards.
    juce::Point<float> pointAt (float cx, float cy, float radius, float angle) noexcept
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }
}

// Only the bounds of the path are used, and the width serves as the side in both directions, so
// the path is expected to be a circle.
void OstraLookAndFeel::drawKnobBody (juce::Graphics& g, const juce::Path& bodyPath)
{
    const auto body = bodyPath.getBounds();
    const auto side = body.getWidth();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff454b60u), body.getX(), body.getY(),
                                             juce::Colour (0xff1a1c26u), body.getRight(), body.getBottom(), false));
    g.fillEllipse (body);

    const auto sheenX = body.getX() + 0.32f * side;
    // The final true makes this gradient radial: the sheen is centred up and to the left, and
    // fades out at the distance between its two points, 0.49 of the side.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.35f), sheenX, body.getY() + 0.26f * side,
                                             juce::Colours::transparentWhite, sheenX, body.getY() + 0.75f * side, true));
    g.fillEllipse (body);

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (body, 1.0f);
}

OstraLookAndFeel::OstraLookAndFeel (const AccentSet& accents)
{
    // These accents are shared by the process, so the instance built last sets the tone for
    // whatever reads Palette afterwards. The colours registered below are copies and keep the
    // values of this moment.
    Palette::accentBright = accents.bright;
    Palette::accent = accents.main;
    Palette::accentLight = accents.light;

    regularTypeface = loadTypeface (BinaryData::ChakraPetch_400Regular_ttf, BinaryData::ChakraPetch_400Regular_ttfSize);
    displayTypeface = loadTypeface (BinaryData::VT323_400Regular_ttf, BinaryData::VT323_400Regular_ttfSize);

    // Read after the accent set above, so the menu highlight follows this editor's accent.
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::ComboBox::backgroundColourId, Palette::surface);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::outlineColourId, Palette::muted);
    setColour (juce::PopupMenu::backgroundColourId, Palette::surface);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accent);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::surface);
    setColour (juce::Slider::textBoxOutlineColourId, Palette::muted);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::background);
}

OstraLookAndFeel::~OstraLookAndFeel()
{
    regularTypeface = nullptr;
    displayTypeface = nullptr;
}

juce::Font OstraLookAndFeel::getDisplayFont (float height) const
{
    return makeFont (displayTypeface, height);
}

// A null typeface is allowed: the options then hold just the height, and JUCE picks its default
// font. layoutTipText relies on this for tooltip text.
juce::Font OstraLookAndFeel::makeFont (juce::Typeface::Ptr typeface, float height)
{
    auto options = juce::FontOptions (height);

    if (typeface != nullptr)
        options = options.withTypeface (typeface);

    return juce::Font (options);
}

juce::Font OstraLookAndFeel::displayFontFor (juce::Component& component, float height, const juce::Font& fallback)
{
    // The component may be using a look and feel of another type, which has no display typeface to
    // offer, so the cast is checked and the caller's fallback is returned instead.
    if (auto* lookAndFeel = dynamic_cast<OstraLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getDisplayFont (height);

    return fallback;
}

//==============================================================================
void OstraLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();

    // Pressed is tested before highlighted because a button held under the mouse is usually both,
    // and the accent must win.
    if (shouldDrawButtonAsDown)
        g.setColour (Palette::accent);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (Palette::surface.brighter (0.2f));
    else
        g.setColour (Palette::surface);

    g.fillRect (bounds);

    g.setColour (Palette::muted);
    g.drawRect (bounds, 1.0f);
}

juce::Font OstraLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeFont (displayTypeface, 18.0f);
}

// The toggle being on means bypassed: a steady muted dot with "BYPASS". Off gives a pulsing dot
// with "REC". The highlight and pressed states are ignored.
void OstraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    const auto bypassed = button.getToggleState();
    const auto side = juce::jmin (w, h);

    if (bypassed)
    {
        g.setColour (Palette::muted);
    }
    else
    {
        // About a 2 s breathing cycle, driven by the editor's meter timer repainting us.
        const auto phase = 0.003 * juce::Time::getMillisecondCounterHiRes();
        // The phase advances 0.003 radians per millisecond, so a cycle lasts 2π / 0.003, about
        // 2094 ms. The alpha swings between 0.10 and 1.00, so the dot dims without vanishing and
        // stays within the valid range.
        g.setColour (Palette::hot.withAlpha (static_cast<float> (0.55 + 0.45 * std::sin (phase))));
    }

    // The dot is inset by 5 px and is round as long as the button is at least as wide as it is
    // high. In a 100 by 30 button it is 20 by 20, and the label starts at x = 34 with 62 px of
    // room.
    g.fillEllipse (x + 5.0f, y + 5.0f, juce::jmax (side - 10.0f, 0.0f), juce::jmax (h - 10.0f, 0.0f));

    g.setColour (bypassed ? Palette::muted : Palette::text);
    g.setFont (makeFont (displayTypeface, 18.0f));
    g.drawText (bypassed ? "BYPASS" : "REC",
                juce::Rectangle<float> (x + side + 4.0f, y, juce::jmax (w - side - 8.0f, 0.0f), h),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void OstraLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                     int, int, int, int, juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<int> (0, 0, width, height).toFloat();

    g.setColour (Palette::surface);
    g.fillRect (bounds);

    g.setColour (box.isMouseOver() ? Palette::accentLight : Palette::muted);
    g.drawRect (bounds, 1.0f);

    // The arrow is centred in a zone at the right end, 18 px wide or the whole box if that is
    // narrower. In a box 100 wide, cx is 91 and the triangle spans x 87 to 95.
    const auto arrowSide = static_cast<float> (juce::jmin (width, 18));
    const auto cx = static_cast<float> (width) - arrowSide / 2.0f;
    const auto cy = static_cast<float> (height) / 2.0f;

    juce::Path arrow;
    arrow.addTriangle (cx - 4.0f, cy - 3.0f, cx + 4.0f, cy - 3.0f, cx, cy + 4.0f);
    g.setColour (Palette::accentBright);
    g.fillPath (arrow);
}

juce::Font OstraLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (displayTypeface, 20.0f);
}

//==============================================================================
juce::Font OstraLookAndFeel::getLabelFont (juce::Label&)
{
    return makeFont (regularTypeface, 15.0f);
}

//==============================================================================
void OstraLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Horizontal styles leave here; the code below treats sliderPos and the two end positions as y
    // coordinates.
    if (slider.isHorizontal())
    {
        drawSideFader (g, juce::Rectangle<int> (x, y, width, height).toFloat(), sliderPos, slider);
        return;
    }

    const auto fx = static_cast<float> (x);
    const auto fy = static_cast<float> (y);
    const auto fw = static_cast<float> (width);
    const auto fh = static_cast<float> (height);

    const auto trackX = fx + (fw - 6.0f) / 2.0f;
    const auto trackArea = juce::Rectangle<float> (trackX, fy, 6.0f, fh);
    g.setColour (Palette::track);
    g.fillRect (trackArea);
    g.setColour (Palette::muted.withAlpha (0.5f));
    g.drawRect (trackArea, 1.0f);

    // A one-value slider is handed the positions of its unused min and max values
    // (both at 0), which would leave the fill empty: use the ends of its travel.
    if (! slider.isTwoValue() && ! slider.isThreeValue())
    {
        minSliderPos = static_cast<float> (slider.getPositionOfValue (slider.getMinimum()));
        maxSliderPos = static_cast<float> (slider.getPositionOfValue (slider.getMaximum()));
    }

    // The fill always grows from the bottom of the travel, and never past its ends.
    const auto lo = juce::jmin (minSliderPos, maxSliderPos);
    const auto hi = juce::jmax (minSliderPos, maxSliderPos);
    // As y grows downwards, lo is the top of the travel and hi the bottom. With a travel from 10
    // to 110 and the cap at 40, the fill covers 40 to 110; a position of 5 would be held at 10 for
    // the fill, while the cap uses sliderPos unclamped.
    const auto p = juce::jlimit (lo, hi, sliderPos);
    g.setGradientFill (juce::ColourGradient (Palette::accent, trackX, hi, Palette::accentBright, trackX, lo, false));
    g.fillRect (juce::Rectangle<float> (trackX, p, 6.0f, juce::jmax (hi - p, 0.0f)));

    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
    {
        // The zero mark appears just for ranges that straddle 0. valueToProportionOfLength applies
        // the slider's skew, so the mark lines up with where the cap stops at 0. Without skew, -60
        // to 12 gives 60 / 72 = 0.833, and a travel from 110 up to 10 puts the line at about 26.7.
        const auto y0 = hi + static_cast<float> (slider.valueToProportionOfLength (0.0)) * (lo - hi);
        g.setColour (Palette::muted.withAlpha (0.8f));
        g.drawLine (fx, y0, fx + fw, y0, 1.0f);
    }

    juce::Path cap;
    const auto capArea = juce::Rectangle<float> (fx, sliderPos - 5.5f, fw, 11.0f);
    cap.addRoundedRectangle (capArea, 2.0f);

    // The shadow goes first so that the cap covers its inner part.
    faderCapShadow.drawForPath (g, cap);
    paintFaderCap (g, cap, capArea, slider);

    g.setColour (Palette::background.withAlpha (0.6f));
    g.drawLine (fx + 2.0f, sliderPos, fx + fw - 2.0f, sliderPos, 1.5f);
}

void OstraLookAndFeel::paintFaderCap (juce::Graphics& g, const juce::Path& cap, juce::Rectangle<float> capArea, juce::Slider& slider)
{
    // Brushed metal lit from above, upright or on its side alike.
    const auto bottomTone = slider.isMouseOverOrDragging() ? Palette::accentLight : juce::Colour (0xff5a6280u);
    // Both end points share an x, so the shading varies with height alone. It must span capArea
    // exactly for the stops to fall at their fractions of the cap: 11 px high on a vertical fader,
    // the full height of the area on a horizontal one.
    juce::ColourGradient metal (juce::Colours::white, capArea.getX(), capArea.getY(), bottomTone, capArea.getX(), capArea.getBottom(), false);
    metal.addColour (0.18, juce::Colour (0xffd7dce6u));
    metal.addColour (0.46, juce::Colour (0xff98a3bau));
    metal.addColour (0.58, juce::Colour (0xffb7c0d4u));
    g.setGradientFill (metal);
    g.fillPath (cap);

    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (cap, juce::PathStrokeType (1.0f));
}

void OstraLookAndFeel::drawSideFader (juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, juce::Slider& slider)
{
    // The vertical fader turned on its side: the track runs left to right, the fill grows
    // from the minimum at the left, and the metal cap stands upright, lit from above.
    const auto trackY = area.getY() + (area.getHeight() - 6.0f) / 2.0f;
    const auto trackArea = juce::Rectangle<float> (area.getX(), trackY, area.getWidth(), 6.0f);
    g.setColour (Palette::track);
    g.fillRect (trackArea);
    g.setColour (Palette::muted.withAlpha (0.5f));
    g.drawRect (trackArea, 1.0f);

    // The fill never reaches past the ends of the travel, wherever the cap is drawn.
    const auto lo = static_cast<float> (slider.getPositionOfValue (slider.getMinimum()));
    const auto hi = static_cast<float> (slider.getPositionOfValue (slider.getMaximum()));
    // jlimit requires its lower bound first, so the ends are sorted in case the maximum lies to
    // the left of the minimum. The rectangle below uses jmin and abs for the same reason: it must
    // not get a negative width. With ends at 20 and 220 and the cap at 120, the fill starts at 20
    // and is 100 wide.
    const auto p = juce::jlimit (juce::jmin (lo, hi), juce::jmax (lo, hi), sliderPos);
    g.setGradientFill (juce::ColourGradient (Palette::accent, lo, trackY, Palette::accentBright, hi, trackY, false));
    g.fillRect (juce::Rectangle<float> (juce::jmin (lo, p), trackY, std::abs (p - lo), 6.0f));

    juce::Path cap;
    const auto capArea = juce::Rectangle<float> (sliderPos - 5.5f, area.getY(), 11.0f, area.getHeight());
    cap.addRoundedRectangle (capArea, 2.0f);

    sideFaderCapShadow.drawForPath (g, cap);
    paintFaderCap (g, cap, capArea, slider);

    g.setColour (Palette::background.withAlpha (0.6f));
    g.drawLine (sliderPos, capArea.getY() + 2.0f, sliderPos, capArea.getBottom() - 2.0f, 1.5f);
}

void OstraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle,
                                         float rotaryEndAngle, juce::Slider&)
{
    // A 3 px margin is kept on each side, and the shorter side sets the radius. A 66 by 86 area at
    // the origin leaves 60 by 80, so the radius is 30 and the centre is (33, 43). The fractions of
    // the radius used below nest the layers: ticks outermost, then the value arc, the body and the
    // pointer inside it.
    const auto areaW = static_cast<float> (juce::jmax (width - 6, 0));
    const auto areaH = static_cast<float> (juce::jmax (height - 6, 0));
    const auto radius = juce::jmin (areaW, areaH) / 2.0f;
    const auto cx = static_cast<float> (x) + 3.0f + areaW / 2.0f;
    const auto cy = static_cast<float> (y) + 3.0f + areaH / 2.0f;
    const auto sweep = rotaryEndAngle - rotaryStartAngle;
    const auto angle = rotaryStartAngle + sliderPosProportional * sweep;

    // The ticks never touch, so one path gives the pixels 21 separate lines would, in one pass.
    juce::Path ticks;

    // The bound is inclusive: 20 equal steps need 21 ticks, so both ends of the sweep get one.
    for (int i = 0; i <= 20; ++i)
    {
        const auto tickAngle = rotaryStartAngle + (static_cast<float> (i) / 20.0f) * sweep;
        ticks.addLineSegment (juce::Line<float> (pointAt (cx, cy, 0.86f * radius, tickAngle),
                                                 pointAt (cx, cy, 0.98f * radius, tickAngle)), 1.0f);
    }

    g.setColour (Palette::muted.withAlpha (0.5f));
    g.fillPath (ticks);

    juce::Path valueArc;
    // The arc runs from the start angle to the current one, so it has no length at the minimum.
    // The last argument starts a new sub-path, without which the arc would be joined to an earlier
    // point.
    valueArc.addCentredArc (cx, cy, 0.78f * radius, 0.78f * radius, 0.0f, rotaryStartAngle, angle, true);
    g.setGradientFill (juce::ColourGradient (Palette::accent, cx - radius, cy,
                                             Palette::accentBright, cx + radius, cy, false));
    g.strokePath (valueArc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The side is twice 0.66 of the radius, which centres the body on (cx, cy).
    const auto side = juce::jmax (1.32f * radius, 0.0f);
    const auto body = juce::Rectangle<float> (cx - 0.66f * radius, cy - 0.66f * radius, side, side);

    juce::Path bodyPath;
    bodyPath.addEllipse (body);
    // The body is drawn before the pointer, which lies wholly within it and would otherwise be
    // hidden.
    knobBody.drawForPath (g, bodyPath);

    const auto centre = juce::Point<float> (cx, cy);
    const auto tip = pointAt (cx, cy, 0.6f * radius, angle);

    // A wide, faint line under the narrow bright one gives the pointer a soft edge of 1 px on each
    // side.
    g.setColour (Palette::accentBright.withAlpha (0.4f));
    g.drawLine ({ centre, tip }, 4.0f);

    g.setGradientFill (juce::ColourGradient (Palette::accentBright, centre, Palette::accentLight, tip, false));
    g.drawLine ({ centre, tip }, 2.0f);
}

//==============================================================================
juce::TextLayout OstraLookAndFeel::layoutTipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::topLeft);
    attributed.append (text, makeFont (nullptr, 13.0f), colour);

    juce::TextLayout layout;
    // Lines wrap at no more than 340 px, with breaks chosen to even out their lengths. A short tip
    // gets a narrower layout, which getTooltipBounds measures to size the window.
    layout.createLayoutWithBalancedLineLengths (attributed, 340.0f);
    return layout;
}

juce::Rectangle<int> OstraLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTipText (tipText, Palette::text);
    // The padding must exceed the insets that drawTooltip takes off, 18 across and 12 down, or the
    // text could wrap differently when painted. A layout of 100.4 by 15.2 gives a tip of 121 by
    // 30, which leaves 103 by 18 for the text.
    const auto w = static_cast<int> (std::ceil (layout.getWidth())) + 20;
    const auto h = static_cast<int> (std::ceil (layout.getHeight())) + 14;

    // Open away from the pointer towards the roomier side, so the tip never sits under the cursor.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    // With the centre at 500 and a tip 30 high, a pointer at 700 puts the top at 664, so the tip
    // ends 6 px above it; a pointer at 100 puts the top at 108.
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 8;

    // Near an edge the tip is moved back inside the parent area, and it is shrunk if it is larger
    // than that area.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void OstraLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto fw = static_cast<float> (width);
    const auto fh = static_cast<float> (height);

    g.setColour (Palette::background.withAlpha (0.98f));
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 5.0f);

    g.setColour (Palette::accentBright.withAlpha (0.75f));
    // The half-pixel inset keeps the 1 px stroke inside the window and on whole pixels, where it
    // would otherwise be half cut off at the edges.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (fw - 1.0f, 0.0f), juce::jmax (fh - 1.0f, 0.0f), 5.0f, 1.0f);

    // The layout is built again from the same text and limits as in getTooltipBounds, so a change
    // to the font or wrapping belongs in layoutTipText, where both see it.
    layoutTipText (text, Palette::text)
        .draw (g, juce::Rectangle<float> (9.0f, 6.0f, juce::jmax (fw - 18.0f, 0.0f), juce::jmax (fh - 12.0f, 0.0f)));
}
