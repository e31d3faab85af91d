// tavik-gallery [output.png]
// Paints every widget of the panel look in each of its states onto a faceplate,
// at 1x and at 2x, and writes both into one PNG for review.

#include <juce_gui_basics/juce_gui_basics.h>

#include <BinaryData.h>

#include "ui/OstraLadderMeter.h"
#include "ui/OstraLangSwitch.h"
#include "ui/OstraLookAndFeel.h"
#include "ui/OstraPillButton.h"
#include "ui/OstraVuArc.h"
#include "ui/Palette.h"
#include "ui/PanelDrawing.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
    const AccentSet editorAccents { juce::Colour (0xffffe16au), juce::Colour (0xffd9a81fu), juce::Colour (0xffebc44fu) };

    constexpr int boardW = 840;
    constexpr int boardH = 520;

    // A button painted with fixed hover and press flags, since nothing hovers in an offscreen render.
    template <typename ButtonType>
    class Frozen : public juce::Component
    {
    public:
        Frozen (ButtonType& buttonToShow, bool highlightedToShow, bool downToShow)
            : button (buttonToShow), highlighted (highlightedToShow), down (downToShow)
        {
        }

        void paint (juce::Graphics& g) override
        {
            button.setLookAndFeel (&getLookAndFeel());
            button.setBounds (getLocalBounds());
            button.paintButton (g, highlighted, down);
            button.setLookAndFeel (nullptr);
        }

    private:
        ButtonType& button;
        bool highlighted, down;
    };

    class FrozenTextButton : public juce::Component
    {
    public:
        FrozenTextButton (const juce::String& text, bool highlightedToShow, bool downToShow)
            : button (text), highlighted (highlightedToShow), down (downToShow)
        {
        }

        void paint (juce::Graphics& g) override
        {
            auto& style = getLookAndFeel();
            button.setLookAndFeel (&style);
            button.setBounds (getLocalBounds());
            style.drawButtonBackground (g, button, {}, highlighted, down);
            style.drawButtonText (g, button, highlighted, down);
            button.setLookAndFeel (nullptr);
        }

    private:
        juce::TextButton button;
        bool highlighted, down;
    };

    class TravelFader : public juce::Component
    {
    public:
        TravelFader()
        {
            fader.setRange (-24.0, 12.0, 0.1);
        }

        void paint (juce::Graphics& g) override
        {
            // The travel a slider of this size gets: 12 px in from both ends, 18 px kept for the value box.
            const auto travel = getLocalBounds().withTrimmedBottom (18).reduced (0, 12);
            const auto top = static_cast<float> (travel.getY());
            const auto bottom = static_cast<float> (travel.getBottom());
            const auto position = bottom + static_cast<float> (fader.valueToProportionOfLength (-6.0)) * (top - bottom);
            getLookAndFeel().drawLinearSlider (g, travel.getX(), travel.getY(), travel.getWidth(), travel.getHeight(),
                                               position, bottom, top, juce::Slider::LinearVertical, fader);
        }

    private:
        juce::Slider fader;
    };

    class TipBox : public juce::Component
    {
    public:
        explicit TipBox (const juce::String& tipText) : text (tipText) {}

        void paint (juce::Graphics& g) override
        {
            getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight());
        }

        juce::String text;
    };

    class Board : public juce::Component
    {
    public:
        Board()
        {
            setLookAndFeel (&lookAndFeel);
            setOpaque (true);

            wordmark = juce::ImageFileFormat::loadFrom (BinaryData::wordmark_png, static_cast<size_t> (BinaryData::wordmark_pngSize));
            logo = juce::ImageFileFormat::loadFrom (BinaryData::dog_png, static_cast<size_t> (BinaryData::dog_pngSize));

            addKnobs();
            addSwitches();
            addMeters();
            addOutputColumn();
            setSize (boardW, boardH);
        }

        ~Board() override
        {
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override
        {
            const auto bounds = getLocalBounds().toFloat();
            g.fillAll (Palette::background);
            drawPanel (g, bounds, 14.0f);
            drawSideVents (g, bounds);
            drawCornerScrews (g, bounds, 12.0f);

            drawWell (g, headerWell, false, 8.0f);
            drawWell (g, knobWell, false, 8.0f);
            drawWell (g, switchWell, true, 8.0f);
            drawWell (g, meterWell, true, 8.0f);
            drawWell (g, outputWell, false, 8.0f);

            auto title = headerWell.reduced (12.0f, 6.0f);

            // The wells leave a translucent colour behind, and images are drawn at the current opacity.
            g.setOpacity (1.0f);

            if (logo.isValid())
            {
                const auto side = juce::jmin (title.getWidth(), title.getHeight());
                g.drawImage (logo, title.withWidth (side), juce::RectanglePlacement::centred);
                title.removeFromLeft (side + 8.0f);
            }

            if (wordmark.isValid())
            {
                g.drawImage (wordmark, title.withWidth (200.0f).reduced (0.0f, 7.0f),
                             juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
                title.removeFromLeft (218.0f);
            }

            g.setColour (Palette::accentBright);
            g.setFont (lookAndFeel.getDisplayFont (22.0f));
            g.drawText ("TAVIK", title, juce::Justification::centredLeft, true);

            g.setColour (Palette::muted);
            g.setFont (lookAndFeel.getDisplayFont (13.0f));
            for (const auto& caption : captions)
                g.drawText (caption.text, caption.area, juce::Justification::centred, true);

            for (const auto& heading : headings)
                g.drawText (heading.text, heading.area, juce::Justification::topLeft, true);
        }

    private:
        struct Caption
        {
            juce::String text;
            juce::Rectangle<float> area;
        };

        template <typename ComponentType, typename... Args>
        ComponentType& make (Args&&... args)
        {
            auto owned = std::make_unique<ComponentType> (std::forward<Args> (args)...);
            auto& component = *owned;
            addAndMakeVisible (component);
            children.push_back (std::move (owned));
            return component;
        }

        void caption (const juce::String& text, juce::Rectangle<int> under)
        {
            captions.push_back ({ text, under.toFloat().withY (static_cast<float> (under.getBottom()) + 2.0f).withHeight (14.0f).expanded (16.0f, 0.0f) });
        }

        void heading (const juce::String& text, juce::Rectangle<float> well)
        {
            headings.push_back ({ text, well.reduced (12.0f, 7.0f).withHeight (14.0f) });
        }

        void addKnobs()
        {
            heading ("KNOBS  0 / 0.35 / 1", knobWell);
            const double values[] { 0.0, 0.35, 1.0 };

            for (int i = 0; i < 3; ++i)
            {
                auto& knob = make<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                knob.setRange (0.0, 1.0);
                knob.setValue (values[i], juce::dontSendNotification);
                const auto area = juce::Rectangle<int> (52 + i * 108, 118, 92, 92);
                knob.setBounds (area);

                auto& label = make<juce::Label> (juce::String(), i == 0 ? "THRESHOLD" : i == 1 ? "RATIO" : "ATTACK");
                label.setJustificationType (juce::Justification::centred);
                label.setBounds (area.getX() - 10, area.getBottom() + 2, area.getWidth() + 20, 20);
            }
        }

        void addSwitches()
        {
            heading ("PILLS  off / hover / pressed / on", switchWell);
            const struct { bool on, highlighted, down; } pillStates[] {
                { false, false, false }, { false, true, false }, { false, true, true }, { true, false, false },
            };

            for (int i = 0; i < 4; ++i)
            {
                auto& pill = make<OstraPillButton> (i == 3 ? "RMS" : "AUTO REL");
                pill.setVisible (false);
                pill.setToggleState (pillStates[i].on, juce::dontSendNotification);
                make<Frozen<OstraPillButton>> (pill, pillStates[i].highlighted, pillStates[i].down)
                    .setBounds (432 + i * 92, 116, 84, 26);
            }

            headings.push_back ({ "LANGUAGE  0 / 1 / 2 / hover", { 432.0f, 152.0f, 200.0f, 14.0f } });
            const struct { int language; bool highlighted; } langStates[] { { 0, false }, { 1, false }, { 2, false }, { 0, true } };

            for (int i = 0; i < 4; ++i)
            {
                auto& langSwitch = make<OstraLangSwitch> ("language");
                langSwitch.setVisible (false);
                langSwitch.shownLanguage = langStates[i].language;
                make<Frozen<OstraLangSwitch>> (langSwitch, langStates[i].highlighted, false)
                    .setBounds (432 + i * 72, 172, 60, 17);
            }

            headings.push_back ({ "TEXT BUTTONS / COMBO", { 432.0f, 198.0f, 200.0f, 14.0f } });
            const struct { bool highlighted, down; } buttonStates[] { { false, false }, { true, false }, { true, true } };

            for (int i = 0; i < 3; ++i)
                make<FrozenTextButton> ("RESET", buttonStates[i].highlighted, buttonStates[i].down)
                    .setBounds (432 + i * 78, 218, 70, 24);

            auto& box = make<juce::ComboBox>();
            box.addItemList ({ "PEAK", "RMS" }, 1);
            box.setSelectedId (2, juce::dontSendNotification);
            box.setBounds (668, 218, 120, 24);
        }

        void addMeters()
        {
            heading ("LADDERS (dBFS)                       VU  -100 / -8.7 / +6", meterWell);
            const float ladderLevels[] { -100.0f, -46.5f, -46.4f, -13.4f, -4.4f, 0.0f, 6.0f };
            const char* ladderCaptions[] { "-100", "-46.5", "-46.4", "-13.4", "-4.4", "0", "+6" };

            for (int i = 0; i < 7; ++i)
            {
                auto& ladder = make<OstraLadderMeter>();
                ladder.levelDb = ladderLevels[i];
                const auto area = juce::Rectangle<int> (48 + i * 30, 300, 14, 175);
                ladder.setBounds (area);
                caption (ladderCaptions[i], area);
            }

            const float arcLevels[] { -100.0f, -8.7f, 6.0f };
            const juce::Rectangle<int> arcAreas[] { { 266, 300, 108, 84 }, { 382, 300, 108, 84 }, { 266, 394, 224, 90 } };

            for (int i = 0; i < 3; ++i)
            {
                auto& arc = make<OstraVuArc>();
                arc.levelDb = arcLevels[i];
                arc.setBounds (arcAreas[i]);
            }
        }

        void addOutputColumn()
        {
            heading ("FADERS -24..12 / 0..10 / ends      BYPASS", outputWell);

            auto& trim = make<juce::Slider> (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
            trim.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 18);
            trim.setRange (-24.0, 12.0, 0.1);
            trim.setValue (-6.0, juce::dontSendNotification);
            trim.setBounds (522, 300, 56, 178);

            auto& positive = make<juce::Slider> (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
            positive.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 18);
            positive.setRange (0.0, 10.0, 0.1);
            positive.setValue (7.5, juce::dontSendNotification);
            positive.setBounds (582, 300, 56, 178);

            // The same trim fader drawn directly with its travel ends as the range
            // positions, to show the accent fill.
            make<TravelFader>().setBounds (642, 300, 56, 178);

            for (int i = 0; i < 2; ++i)
            {
                auto& bypass = make<juce::ToggleButton>();
                bypass.setToggleState (i == 1, juce::dontSendNotification);
                bypass.setBounds (704, 300 + i * 40, 100, 30);
            }

            auto& tip = make<TipBox> ("Output trim, -24 to +12 dB, after everything.");
            const auto tipBounds = lookAndFeel.getTooltipBounds (tip.text, { 0, 0 }, { -1000, -1000, 4000, 4000 });
            const auto tipTop = static_cast<int> (headerWell.getCentreY()) - tipBounds.getHeight() / 2;
            tip.setBounds (static_cast<int> (headerWell.getRight()) - 12 - tipBounds.getWidth(), tipTop,
                           tipBounds.getWidth(), tipBounds.getHeight());
        }

        OstraLookAndFeel lookAndFeel { editorAccents };
        juce::Image wordmark, logo;
        std::vector<std::unique_ptr<juce::Component>> children;
        std::vector<Caption> captions, headings;

        const juce::Rectangle<float> headerWell { 30.0f, 26.0f, 780.0f, 50.0f };
        const juce::Rectangle<float> knobWell { 30.0f, 88.0f, 370.0f, 174.0f };
        const juce::Rectangle<float> switchWell { 410.0f, 88.0f, 400.0f, 174.0f };
        const juce::Rectangle<float> meterWell { 30.0f, 272.0f, 476.0f, 222.0f };
        const juce::Rectangle<float> outputWell { 514.0f, 272.0f, 296.0f, 222.0f };
    };

    void waitForBrightRecordDot()
    {
        // The record dot breathes with the clock; catch it near full brightness so the
        // picture shows it rather than a random phase of the pulse.
        for (int i = 0; i < 300 && std::sin (0.003 * juce::Time::getMillisecondCounterHiRes()) < 0.9; ++i)
            juce::Thread::sleep (10);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto outputPath = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                     : juce::File::getCurrentWorkingDirectory().getChildFile ("widget-gallery.png");

    Board board;
    waitForBrightRecordDot();
    const auto single = board.createComponentSnapshot (board.getLocalBounds(), true, 1.0f);
    waitForBrightRecordDot();
    const auto doubled = board.createComponentSnapshot (board.getLocalBounds(), true, 2.0f);

    constexpr int strip = 28;
    juce::Image sheet (juce::Image::RGB, 2 * boardW, 3 * boardH + 2 * strip, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (Palette::background);
        g.setColour (Palette::muted);
        g.setFont (juce::FontOptions (15.0f));
        g.drawText ("1x", 12, 0, 200, strip, juce::Justification::centredLeft);
        g.drawImageAt (single, 0, strip);
        g.drawText ("2x", 12, strip + boardH, 200, strip, juce::Justification::centredLeft);
        g.drawImageAt (doubled, 0, 2 * strip + boardH);
    }

    outputPath.deleteFile();
    juce::FileOutputStream stream (outputPath);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (sheet, stream))
    {
        std::cerr << "tavik-gallery: could not write " << outputPath.getFullPathName() << "\n";
        return 1;
    }

    std::cout << outputPath.getFullPathName() << "\n";
    return 0;
}
