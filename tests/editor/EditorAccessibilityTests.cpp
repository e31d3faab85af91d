/*
 * Opens the real editor on a display and reads its accessibility tree as a screen reader would,
 * checking role, title, value and help text. The first test compares the flattened tree with an
 * ordered table and with the tip registry, in English, in Spanish and in English again. The others
 * change parameters from the host side and through the accessibility value, or push history
 * points, and check what is then spoken. Parameter and audio changes are followed by a manual
 * editor tick before the values are read.
 */
#include "editor/EditorTestAccess.h"
#include "editor/OnScreenEditor.h"
#include "editor/ParameterLog.h"
#include "processor/ParameterIds.h"
#include "support/TestAudio.h"
#include "tips/TempHome.h"

#include <map>
#include <vector>

namespace
{
    using EditorAccessibility = tipstest::TempHome;
    using Access = EditorTestAccess;
    using windowtest::OnScreenEditor;

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    /** One element as a screen reader gets it. */
    struct Element
    {
        juce::AccessibilityRole role;
        juce::String title, value, help;
        // Used for identity, to match the element with the expected control and its tip; valid
        // only while the editor lives.
        juce::Component* component;
    };

    /** Everything under `handler`, depth first, the order a screen reader walks it in. */
    void walk (const juce::AccessibilityHandler& handler, std::vector<Element>& into)
    {
        // Each child is added before its own children. The starting handler isn't added, so the
        // test checks the root group on its own.
        for (auto* child : handler.getChildren())
        {
            // An element without a value interface gets an empty string.
            const auto* value = child->getValueInterface();
            into.push_back ({ child->getRole(), child->getTitle(), value != nullptr ? value->getCurrentValueAsString() : juce::String(),
                              child->getHelp(), &child->getComponent() });
            walk (*child, into);
        }
    }

    std::vector<Element> readTree (OstralTavikEditor& editor)
    {
        // Stays empty if the editor has no handler, which the size check in the test then reports.
        std::vector<Element> elements;

        if (auto* root = editor.getAccessibilityHandler())
            walk (*root, elements);

        return elements;
    }

    // Text makes a failed comparison readable. Roles the table doesn't expect become "other",
    // which matches no row.
    const char* roleName (juce::AccessibilityRole role)
    {
        switch (role)
        {
            case juce::AccessibilityRole::slider:       return "slider";
            case juce::AccessibilityRole::button:       return "button";
            case juce::AccessibilityRole::toggleButton: return "toggle button";
            case juce::AccessibilityRole::staticText:   return "text";
            case juce::AccessibilityRole::group:        return "group";
            default:                                    return "other";
        }
    }

    /** The tips the registry holds for each registered component, by component. */
    std::map<juce::Component*, const TipEntry*> tipsByComponent (OstralTavikEditor& editor)
    {
        auto& tips = Access::tooltips (editor);
        // Paired by position with the registry's entries, so this must follow the order of
        // registration: language switch at 0, knobs at 1 to 9, lookahead last at 17. The screen
        // reader's order is a different one, with the lookahead at 12.
        const std::vector<juce::Component*> registered {
            &tips.getLangSwitch(),
            &Access::knob (editor, 0).slider, &Access::knob (editor, 1).slider, &Access::knob (editor, 2).slider,
            &Access::knob (editor, 3).slider, &Access::knob (editor, 4).slider, &Access::knob (editor, 5).slider,
            &Access::knob (editor, 6).slider, &Access::knob (editor, 7).slider, &Access::knob (editor, 8).slider,
            &Access::autoReleaseButton (editor), &Access::autoGainButton (editor), &Access::detectorButton (editor),
            &Access::keyButton (editor), &Access::historyView (editor), &Access::outputTrimSlider (editor), &Access::bypassToggle (editor),
            &Access::lookaheadSlider (editor),
        };

        std::map<juce::Component*, const TipEntry*> result;

        // at() throws if the registry holds fewer entries than this list, where plain indexing
        // would read past its end.
        for (size_t i = 0; i < registered.size(); ++i)
            result[registered[i]] = &tips.getEntries().at (i);

        return result;
    }
}

TEST_F (EditorAccessibility, ScreenReadersFindEveryControlWithItsValueAndTipInTheChosenLanguage)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    // Declared before the window, which takes it by reference, so the window is destroyed first.
    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    auto& editor = window.editor;

    auto* root = editor.getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getRole(), juce::AccessibilityRole::group);
    EXPECT_EQ (root->getTitle(), "Ostrawerk Tavik");

    // Rows stand in reading order, and their values are those of a new processor that has had no
    // audio. The indices 12 and 13 used further down are the lookahead and output rows.
    const struct
    {
        juce::Component* component;
        const char* role;
        const char* title;
        const char* value;
    } expected[] = {
        { &Access::knob (editor, 0).slider, "slider", "Threshold", "-18.0 dB" },
        { &Access::knob (editor, 1).slider, "slider", "Ratio", "4.0 :1" },
        { &Access::knob (editor, 2).slider, "slider", "Attack", "10.0 ms" },
        { &Access::knob (editor, 3).slider, "slider", "Release", "300 ms" },
        { &Access::knob (editor, 4).slider, "slider", "Knee", "6.0 dB" },
        { &Access::knob (editor, 5).slider, "slider", "Makeup", "0.0 dB" },
        { &Access::knob (editor, 6).slider, "slider", "Mix", "100 %" },
        { &Access::knob (editor, 7).slider, "slider", "Sidechain HPF", "20 Hz" },
        { &Access::knob (editor, 8).slider, "slider", "Stereo Link", "100 %" },
        { &Access::autoReleaseButton (editor), "button", "Auto Release", "Off" },
        { &Access::autoGainButton (editor), "button", "Auto Gain", "Off" },
        { &Access::detectorButton (editor), "button", "RMS Detector", "Off" },
        { &Access::lookaheadSlider (editor), "slider", "Lookahead", "OFF" },
        { &Access::outputTrimSlider (editor), "slider", "Output", "0.0 dB" },
        { &Access::keyButton (editor), "button", "External Key", "Off" },
        { &Access::bypassToggle (editor), "toggle button", "Bypass", "Off" },
        { &Access::tooltips (editor).getLangSwitch(), "button", "Tip language", "English" },
        { &Access::historyView (editor), "text", "History", "Gain reduction 0.0 dB, no input yet" },
    };

    // Built once for both languages, since each entry holds its English and its Spanish text.
    const auto tips = tipsByComponent (editor);

    // Only these, in this order: captions, the output label, meters, the resize corner,
    // the focus ring and the value boxes stay out.
    const auto checkTree = [&] (bool spanish)
    {
        const auto elements = readTree (editor);
        // Must stop here on a mismatch, because the loop indexes the table by element. ASSERT
        // leaves only this lambda; the test itself goes on.
        ASSERT_EQ (elements.size(), std::size (expected)) << (spanish ? "es" : "en");

        for (size_t i = 0; i < elements.size(); ++i)
        {
            const auto& e = elements[i];
            const auto& x = expected[i];
            EXPECT_EQ (e.component, x.component) << x.title;
            EXPECT_STREQ (roleName (e.role), x.role) << x.title;
            EXPECT_EQ (e.title, x.title);
            const auto isLangSwitch = x.component == &Access::tooltips (editor).getLangSwitch();
            // Only the language switch changes its value with the language; titles and the other
            // values stay in English. The text is given as UTF-8 bytes, so it has to go through
            // utf8 before it is compared.
            EXPECT_EQ (e.value, utf8 (spanish && isLangSwitch ? "Espa\xc3\xb1ol" : x.value)) << x.title;

            const auto* tip = tips.at (x.component);
            EXPECT_EQ (e.help, spanish ? tip->spanish : tip->english) << x.title;
        }
    };

    checkTree (false);

    // Word for word, where the tips are quoted in full elsewhere; the lookahead's by its opening,
    // which names the parameter, so a tip registered under another id shows.
    EXPECT_EQ (readTree (editor)[13].help, "Output trim, -24 to +12 dB, after everything.");
    EXPECT_TRUE (readTree (editor)[12].help.startsWith ("Lookahead: the compressor hears each peak")) << readTree (editor)[12].help;

    // Each click toggles the language: the first gives 1, Spanish, and the second goes back. The
    // tree is read again after each, as the elements hold copies of the texts.
    window.click (Access::tooltips (editor).getLangSwitch());
    EXPECT_EQ (Access::tooltips (editor).getLanguage(), 1);
    checkTree (true);
    EXPECT_EQ (readTree (editor)[13].help, utf8 ("Ganancia de salida, -24 a +12 dB, despu\xc3\xa9s de todo."));
    EXPECT_TRUE (readTree (editor)[12].help.startsWith ("Lookahead: el compresor escucha cada pico")) << readTree (editor)[12].help;

    window.click (Access::tooltips (editor).getLangSwitch());
    checkTree (false);

    // A caption with a handler of its own would be read out next to its slider, which already has
    // a title.
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ (Access::knob (editor, i).caption.getAccessibilityHandler(), nullptr) << i;

    // The list type is spelled out so that pointers to different component classes convert to one
    // base pointer.
    for (juce::Component* decorative : std::initializer_list<juce::Component*> { &Access::outputLabel (editor), &Access::lookaheadCaption (editor),
                                                                                 &Access::inputMeter (editor),
                                                                                 &Access::outputMeter (editor), &Access::vuArc (editor) })
        EXPECT_EQ (decorative->getAccessibilityHandler(), nullptr);
}

TEST_F (EditorAccessibility, ValuesFollowTheParametersAsTheValueBoxesDo)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    auto& editor = window.editor;

    // Values are given in the parameter's own units, such as dB, a ratio or milliseconds, with 1
    // for a switch that is on.
    TestAudio::setParameter (processor, ParameterIds::threshold, -30.0f);
    TestAudio::setParameter (processor, ParameterIds::ratio, 2.5f);
    TestAudio::setParameter (processor, ParameterIds::outputTrim, -6.5f);
    TestAudio::setParameter (processor, ParameterIds::rms, 1.0f);
    TestAudio::setParameter (processor, ParameterIds::bypass, 1.0f);
    TestAudio::setParameter (processor, ParameterIds::lookahead, 5.0f);
    // Run by hand, so the controls are read after an update without waiting for a timer.
    Access::tick (editor);

    // Dereferences the handler and its value interface unchecked, so it is meant only for controls
    // that have both.
    const auto valueOf = [] (juce::Component& c) { return c.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(); };

    EXPECT_EQ (valueOf (Access::knob (editor, 0).slider), "-30.0 dB");
    EXPECT_EQ (valueOf (Access::knob (editor, 1).slider), "2.5 :1");
    EXPECT_EQ (valueOf (Access::outputTrimSlider (editor)), "-6.5 dB");
    EXPECT_EQ (valueOf (Access::detectorButton (editor)), "On");
    EXPECT_EQ (valueOf (Access::bypassToggle (editor)), "On");
    EXPECT_EQ (valueOf (Access::lookaheadSlider (editor)), "5.0 ms");

    // A screen reader setting the fader, with or without the unit, is one host gesture.
    auto& trim = *processor.apvts.getParameter (ParameterIds::outputTrim);
    ParameterLog log (trim);
    Access::outputTrimSlider (editor).getAccessibilityHandler()->getValueInterface()->setValueAsString ("3.5 dB");
    // getValue is normalised to 0 to 1, so it is converted back to dB before the comparison.
    EXPECT_FLOAT_EQ (trim.convertFrom0to1 (trim.getValue()), 3.5f);
    Access::outputTrimSlider (editor).getAccessibilityHandler()->getValueInterface()->setValueAsString ("-2");
    EXPECT_FLOAT_EQ (trim.convertFrom0to1 (trim.getValue()), -2.0f);
    // One "[v]" for each of the two entries: a gesture opened, one value, the gesture closed.
    // Extra values or a missing begin or end would change the text.
    EXPECT_EQ (log.text, "[v][v]");

    // The lookahead's value carries its unit, and "OFF" as it reads at 0 sets it back to 0.
    auto& lookahead = *processor.apvts.getParameter (ParameterIds::lookahead);
    auto& lookaheadValue = *Access::lookaheadSlider (editor).getAccessibilityHandler()->getValueInterface();
    ParameterLog lookaheadLog (lookahead);
    // Each entry differs from the value before it, going from 5 to 7.5, 0, 12 and 0. No check can
    // pass on a left-over value, and each entry has a change to log.
    const std::pair<const char*, float> typed[] { { "7.5 ms", 7.5f }, { "OFF", 0.0f }, { "12", 12.0f }, { "off", 0.0f } };

    for (const auto& [text, value] : typed)
    {
        lookaheadValue.setValueAsString (text);
        EXPECT_FLOAT_EQ (lookahead.convertFrom0to1 (lookahead.getValue()), value) << text;
    }

    // Four entries, four separate gestures.
    EXPECT_EQ (lookaheadLog.text, "[v][v][v][v]");
    EXPECT_EQ (valueOf (Access::lookaheadSlider (editor)), "OFF");
}

TEST_F (EditorAccessibility, TheHistoryDisplaySpeaksItsNewestPoint)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    auto& view = Access::historyView (window.editor);

    // Hands over the addresses of its own parameters as arrays of one element, so the count must
    // stay 1.
    const auto push = [&view] (float levelDb, float reductionDb) { view.pushHistory (&levelDb, &reductionDb, 1); };
    const auto spoken = [&view] { return view.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(); };

    // Two points, so that speaking the older one would show. The input is spoken as a whole
    // number, -12 for -12.4, while the reduction keeps its decimal.
    push (-30.0f, 2.0f);
    push (-12.4f, 8.6f);
    EXPECT_EQ (spoken(), "Gain reduction 8.6 dB, input -12 dBFS");

    // The display's own tick: the editor drains the processor into the view on the message thread.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    // Silence gives a point with no reduction and an input under the display's -60 dBFS wording,
    // unlike the 8.6 dB point pushed before.
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // Has to follow processBlock: the tick moves the processor's new points into the view, and
    // until then the view would still speak the pushed one.
    Access::tick (window.editor);
    EXPECT_EQ (spoken(), "Gain reduction 0.0 dB, input below -60 dBFS");
}
