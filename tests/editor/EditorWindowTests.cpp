/*
 * Tests the plugin editor by building it on a real processor and reading or driving its inner
 * controls through Access. Input goes in as hand-built mouse events, value-box text or toggle
 * changes, and the results are read from the parameters and the displayed texts. A control change
 * reaches its parameter at once, while a change made on the processor side is looked for after
 * Access::tick. An editor from createEditorIfNeeded is registered as the processor's active one
 * and must be reported through editorBeingDeleted before it is destroyed; one built directly on
 * the stack is not registered.
 */
#include "editor/EditorTestAccess.h"
#include "editor/ParameterLog.h"
#include "processor/ParameterIds.h"
#include "processor/PluginIdentity.h"
#include "tips/TempHome.h"

#include <atomic>
#include <thread>

namespace
{
    using EditorWindow = tipstest::TempHome;

    using Access = EditorTestAccess;

    // Needed for literals with bytes above 127: juce::String's plain const char* constructor
    // expects ASCII.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Builds a left-button event halfway down the target, so only x matters. The last argument
    // marks the event as a drag when x differs from downX: (from, from) is a press, (to, from) a
    // move away from that press.
    juce::MouseEvent mouseAt (juce::Component& target, float x, float downX)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> position { x, static_cast<float> (target.getHeight()) / 2.0f };
        const juce::Point<float> down { downX, position.y };
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, down, now, 1, position != down };
    }

    // The slider keeps its value box as a child Label with no public getter, so the first Label
    // among the children is taken. Returns null when the slider has none.
    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    // A missing box gives a text no expectation uses, so the comparison fails with a readable
    // message instead of dereferencing null.
    juce::String valueBoxText (juce::Slider& slider)
    {
        const auto* box = valueBoxOf (slider);
        return box != nullptr ? box->getText() : "(no value box)";
    }
}

TEST_F (EditorWindow, OpensResizableWithItsTimerAndArtwork)
{
    OstralTavikProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* tavik = dynamic_cast<OstralTavikEditor*> (editor.get());
    // Everything below dereferences this pointer, so a wrong editor type has to end the test here.
    ASSERT_NE (tavik, nullptr);

    EXPECT_EQ (tavik->getWidth(), 1160);
    EXPECT_EQ (tavik->getHeight(), 620);
    EXPECT_TRUE (tavik->isResizable());
    ASSERT_NE (tavik->getConstrainer(), nullptr);
    EXPECT_EQ (tavik->getConstrainer()->getMinimumWidth(), 980);
    EXPECT_EQ (tavik->getConstrainer()->getMinimumHeight(), 560);
    EXPECT_EQ (tavik->getConstrainer()->getMaximumWidth(), 1700);
    EXPECT_EQ (tavik->getConstrainer()->getMaximumHeight(), 1000);
    // 33 ms between ticks is about 30 refreshes a second.
    EXPECT_EQ (Access::timerIntervalMs (*tavik), 33);
    EXPECT_NE (dynamic_cast<OstraLookAndFeel*> (&tavik->getLookAndFeel()), nullptr);
    EXPECT_EQ (Palette::accentBright, juce::Colour (0xffffe16au));

    // An image that failed to decode is null and has empty bounds, so the exact sizes also prove
    // that the artwork was loaded.
    EXPECT_EQ (Access::logoImage (*tavik).getBounds(), juce::Rectangle<int> (0, 0, 900, 1017));
    EXPECT_EQ (Access::wordmarkImage (*tavik).getBounds(), juce::Rectangle<int> (0, 0, 895, 232));

    const char* captions[] { "THRESHOLD", "RATIO", "ATTACK", "RELEASE", "KNEE", "MAKEUP", "MIX", "SC HPF", "LINK" };

    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ (Access::knob (*tavik, i).caption.getText(), captions[i]);

    EXPECT_EQ (Access::outputLabel (*tavik).getText(), "[ OUTPUT ]");
    EXPECT_EQ (Access::lookaheadCaption (*tavik).getText(), "LOOKAHEAD");
    EXPECT_EQ (Access::detectorButton (*tavik).getButtonText(), "PEAK");

    // Has to come before the unique_ptr deletes the editor at the end of the scope, or the
    // processor would still point to it as its active editor.
    processor.editorBeingDeleted (editor.get());
}

TEST_F (EditorWindow, KnobsShowTheParameterTextWithTheirSuffix)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);

    // The indices are those of Access::knob and follow the caption order checked in the test
    // above: 0 is THRESHOLD, 7 is SC HPF, 8 is LINK.
    const std::pair<size_t, const char*> suffixes[] {
        { 0, " dB" }, { 1, " :1" }, { 2, " ms" }, { 3, " ms" }, { 4, " dB" }, { 5, " dB" }, { 6, " %" }, { 7, " Hz" }, { 8, " %" },
    };

    for (const auto& [index, suffix] : suffixes)
        EXPECT_EQ (Access::knob (editor, index).slider.getTextValueSuffix(), suffix) << index;

    auto& threshold = Access::knob (editor, 0).slider;
    EXPECT_DOUBLE_EQ (threshold.getValue(), processor.apvts.getRawParameterValue (ParameterIds::threshold)->load());
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be read on the next line without a message loop or a tick.
    threshold.setValue (-30.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (ParameterIds::threshold)->load(), -30.0f);
}

TEST_F (EditorWindow, TheLookaheadFaderFollowsItsParameterAndMovesItInOneGesturePerDrag)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    auto& fader = Access::lookaheadSlider (editor);
    auto& lookahead = *processor.apvts.getParameter (ParameterIds::lookahead);
    // getValue is normalised to 0..1; this converts it to milliseconds through the parameter's own
    // range, so the skew is accounted for.
    const auto parameterMs = [&lookahead] { return lookahead.convertFrom0to1 (lookahead.getValue()); };

    EXPECT_TRUE (fader.isHorizontal());
    EXPECT_DOUBLE_EQ (fader.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (fader.getMaximum(), 20.0);
    // The parameter's skew: 5 ms at the middle of the travel.
    EXPECT_NEAR (fader.proportionOfLengthToValue (0.5), 5.0, 0.05);

    // Host to fader, on the editor's tick, as the value box shows it.
    const std::pair<float, const char*> shown[] { { 5.0f, "5.0 ms" }, { 0.1f, "0.1 ms" }, { 20.0f, "20.0 ms" }, { 0.0f, "OFF" } };

    // The order of the rows matters: the last one leaves the lookahead at 0 ms, the left end of
    // the fader, which is where the drag further down begins.
    for (const auto& [ms, text] : shown)
    {
        lookahead.setValueNotifyingHost (lookahead.convertTo0to1 (ms));
        // The fader does not have to follow the parameter until the editor ticks, so the
        // expectations come after this call.
        Access::tick (editor);
        EXPECT_NEAR (fader.getValue(), ms, 1.0e-4) << text;
        EXPECT_EQ (valueBoxText (fader), text);
    }

    // Fader to host: a drag from the left end to the middle of the travel is one gesture.
    const auto from = fader.getPositionOfValue (0.0);
    const auto to = fader.getPositionOfValue (5.0);
    // Stops the test when the layout leaves too little track for a drag with a distinct halfway
    // point.
    ASSERT_GT (to - from, 40.0f);
    {
        // Scoped to this block so the log holds this drag alone. In its text the brackets are the
        // start and end of a gesture and each v is one value change.
        ParameterLog log (lookahead);
        fader.mouseDown (mouseAt (fader, from, from));
        fader.mouseDrag (mouseAt (fader, (from + to) / 2.0f, from));
        fader.mouseDrag (mouseAt (fader, to, from));
        fader.mouseUp (mouseAt (fader, to, from));
        // One v for each of the two mouseDrag calls. The press adds none because it lands where
        // the fader already stands, at 0 ms, and the release repeats the last position.
        EXPECT_EQ (log.text, "[vv]");
        // The tolerance allows for the drag landing on the pixel grid and the parameter's steps
        // rather than on exactly 5 ms.
        EXPECT_NEAR (parameterMs(), 5.0f, 0.15f);
        EXPECT_EQ (valueBoxText (fader), lookahead.getCurrentValueAsText() + " ms");
    }

    // Text typed into the value box, "OFF" included, each one gesture.
    auto* box = valueBoxOf (fader);
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isEditable());
    {
        ParameterLog log (lookahead);
        // Setting the label's text with a synchronous notification acts like finishing an edit:
        // the slider parses the text and passes the value on before the next line.
        box->setText ("12.5 ms", juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterMs(), 12.5f);
        box->setText ("OFF", juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterMs(), 0.0f);
        box->setText ("3", juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterMs(), 3.0f);
        // Three separate edits give three complete gestures, so a host can record each one by
        // itself.
        EXPECT_EQ (log.text, "[v][v][v]");
    }

    // A double-click goes back to the default: off.
    {
        ParameterLog log (lookahead);
        // The fader stands at 3 ms after the last typed value, so returning to 0 is a real change
        // and produces the single v.
        fader.mouseDoubleClick (mouseAt (fader, to, to));
        EXPECT_FLOAT_EQ (parameterMs(), 0.0f);
        EXPECT_EQ (valueBoxText (fader), "OFF");
        EXPECT_EQ (log.text, "[v]");
    }
}

// The Spanish texts are spelled as UTF-8 bytes. Some literals are split right after an escape
// because a hex escape swallows every hex digit that follows: in "\xb1" "al" the a would otherwise
// become part of the escape.
TEST_F (EditorWindow, EveryControlCarriesItsTipInBothLanguages)
{
    OstralTavikProcessor processor;
    OstralTavikEditor editor (processor);
    auto& tips = Access::tooltips (editor);

    // Registration order: the switch itself, then the controls top to bottom.
    const std::pair<const char*, const char*> starts[] {
        { "Language of these hover tips:", "Idioma de estos textos de ayuda: ingl\xc3\xa9s" },
        { "Threshold: the level above", "Threshold: el nivel a partir del cual el compresor empieza a bajar la se\xc3\xb1" "al." },
        { "Ratio: how hard", "Ratio: qu\xc3\xa9 tan fuerte" },
        { "Attack: how fast", "Attack: qu\xc3\xa9 tan r\xc3\xa1pido" },
        { "Release: how fast", "Release: qu\xc3\xa9 tan r\xc3\xa1pido" },
        { "Knee: how gradually", "Knee: qu\xc3\xa9 tan de a poco" },
        { "Makeup gain: brings", "Makeup: devuelve el nivel despu\xc3\xa9s" },
        { "Mix: the amount", "Mix: cu\xc3\xa1nta se\xc3\xb1" "al" },
        { "Sidechain high-pass:", "Pasa-altos del sidechain:" },
        { "Stereo link: 100 %", "Enlace est\xc3\xa9reo:" },
        { "Auto release:", "Auto release: la ca\xc3\xad" "da" },
        { "Auto gain:", "Auto gain: calcula" },
        { "Detector: PEAK (off)", "Detector: PEAK (apagado) reacciona a los instantes m\xc3\xa1s" },
        { "External key: the compressor listens to another track", "Key externo: el compresor escucha otra pista" },
        { "Last few seconds.", "\xc3\x9altimos segundos." },
        { "Output trim, -24 to +12 dB", "Ganancia de salida, -24 a +12 dB, despu\xc3\xa9s de todo." },
        { "Bypass: the audio passes", "Bypass: el audio pasa" },
        { "Lookahead: the compressor hears", "Lookahead: el compresor escucha" },
    };

    const auto& entries = tips.getEntries();
    // The loop indexes both lists with the same i, so their lengths have to agree first.
    ASSERT_EQ (entries.size(), std::size (starts));

    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_TRUE (entries[i].english.startsWith (starts[i].first)) << entries[i].english;
        EXPECT_TRUE (entries[i].spanish.startsWith (utf8 (starts[i].second))) << entries[i].spanish;
    }

    auto& threshold = Access::knob (editor, 0).slider;
    // Entry 0 belongs to the language switch, so knob 0 has entry 1. The later indices count the
    // same way: 13 is the external key, 14 the history view, 17 the lookahead.
    EXPECT_EQ (threshold.getTooltip(), entries[1].english);
    EXPECT_EQ (threshold.getTooltip(), "Threshold: the level above which the compressor starts turning the signal down. "
                                       "Watch the screen: the grey level should only cross the yellow line on the loud parts.");
    EXPECT_EQ (Access::knob (editor, 0).caption.getTooltip(), juce::String());

    // Calls the click handler directly, with no mouse event. The tips on controls that already
    // exist must change in place, without reopening the editor.
    tips.getLangSwitch().onClick();
    EXPECT_EQ (threshold.getTooltip(), entries[1].spanish);
    EXPECT_EQ (Access::historyView (editor).getTooltip(), entries[14].spanish);
    EXPECT_EQ (Access::keyButton (editor).getTooltip(), entries[13].spanish);
    EXPECT_EQ (Access::lookaheadSlider (editor).getTooltip(), entries[17].spanish);
    // Using the switch also stores the choice. The comparison is byte for byte, so the line ending
    // counts too.
    EXPECT_EQ (settingsBytes(), "tooltips=es\r\n");
}

TEST_F (EditorWindow, FooterNamesTheProductAndTheMakersHost)
{
    EXPECT_EQ (Access::footerProductText(), utf8 ("OSTRAWERK TAVIK \xc2\xb7 COMPRESSOR \xc2\xb7 v") + PluginIdentity::version);

    const auto host = Access::footerHostText();
    EXPECT_TRUE (host.isNotEmpty());
    // Rules out a scheme, a port or a path: the footer shows the bare host name.
    EXPECT_FALSE (host.containsAnyOf ("/:"));
    // The "://" in front ties the text to the beginning of the host, so a footer that had lost its
    // first letters would not match.
    EXPECT_TRUE (juce::String (PluginIdentity::vendorUrl).contains ("://" + host));
}

// Runs processBlock on a second thread while this thread creates, ticks, paints and destroys the
// editor 40 times. The two share the processor, and the atomics running and blocks coordinate
// them.
TEST_F (EditorWindow, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    OstralTavikProcessor processor;
    // Comes before the thread starts, because processBlock must not run on an unprepared processor
    // or alongside prepareToPlay.
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // A fixed seed gives the same noise on every run.
        juce::Random random (7);

        while (running)
        {
            // Maps nextFloat's 0..1 to -0.9..0.9: 0 becomes -0.9, 0.5 becomes 0. The buffer is
            // refilled for each block because processBlock writes its output into it.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 1.8f - 0.9f);

            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    // A software image lets the editor paint without a window. Its size is the one the editor
    // opens with.
    juce::Image canvas (juce::Image::ARGB, 1160, 620, true, juce::SoftwareImageType());

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        Access::tick (dynamic_cast<OstralTavikEditor&> (*editor));

        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, false);

        // Unregister first, then delete. With the active editor cleared, the next round's
        // createEditorIfNeeded makes a new one instead of returning the old pointer.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // Make sure audio really ran alongside, then stop it.
    while (blocks < 100)
        std::this_thread::yield();

    // The flag must be cleared before join, or the audio loop would never end. The join in turn
    // must come before the processor goes out of scope, since the thread uses it.
    running = false;
    audio.join();

    // Noise peaking near 0.9 must have lifted the output meter well above -100 dB, which shows
    // that the blocks were really processed.
    EXPECT_GT (processor.outputLevelDb.load(), -100.0f);
}

TEST_F (EditorWindow, TheKeyPillSaysWhetherAKeyIsRoutedAndTheDisplayFollowsIt)
{
    // keyOn is the pill and routed is whether the host connected a key bus. The display names the
    // key as its source when both are true; keyOn without routed must tell the user that the input
    // drives instead.
    struct Case { bool keyOn, routed; bool stateShown; const char* stateText; const char* spokenSource; };
    const Case cases[] = {
        { false, true, false, "", "input" },
        { true, true, true, "KEY CONNECTED", "key" },
        { true, false, true, "NO KEY: INPUT DRIVES", "input" },
    };

    for (const auto& c : cases)
    {
        OstralTavikProcessor processor;

        if (c.routed)
        {
            auto layout = processor.getBusesLayout();
            // Giving the key bus a mono channel set is how a host connects it. The layout is set
            // before prepareToPlay, which prepares for the layout in force.
            layout.inputBuses.getReference (OstralTavikProcessor::keyBus) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (processor.setBusesLayout (layout));
        }

        processor.prepareToPlay (48000.0, 512);
        OstralTavikEditor editor (processor);
        auto& pill = Access::keyButton (editor);

        // The pill drives the parameter, as the other pills do.
        if (c.keyOn)
            pill.setToggleState (true, juce::sendNotificationSync);

        // Brings the key state label and the history view's source up to date before they are
        // checked.
        Access::tick (editor);
        SCOPED_TRACE (c.stateText);
        EXPECT_EQ (processor.apvts.getRawParameterValue (ParameterIds::keyInput)->load(), c.keyOn ? 1.0f : 0.0f);
        EXPECT_EQ (pill.getToggleState(), c.keyOn);
        EXPECT_EQ (Access::keyState (editor).isVisible(), c.stateShown);

        if (c.stateShown)
        {
            EXPECT_EQ (Access::keyState (editor).getText(), c.stateText);
        }

        // One history point, passed as two arrays of length 1. With the key on and routed, the
        // summary reads "Gain reduction 3.0 dB, key -12 dBFS"; in the other two cases "input"
        // takes the place of "key".
        const auto level = -12.0f, reduction = 3.0f;
        Access::historyView (editor).pushHistory (&level, &reduction, 1);
        EXPECT_EQ (Access::historyView (editor).getSummaryText(), juce::String ("Gain reduction 3.0 dB, ") + c.spokenSource + " -12 dBFS");
    }
}
