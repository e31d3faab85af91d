#include "editor/EditorTestAccess.h"
#include "editor/OnScreenEditor.h"
#include "editor/ParameterLog.h"
#include "processor/ParameterIds.h"
#include "support/TestAudio.h"
#include "tips/TempHome.h"

#include <vector>

namespace
{
    using EditorKeyboard = tipstest::TempHome;
    using Access = EditorTestAccess;
    using windowtest::OnScreenEditor;

    const juce::KeyPress tab (juce::KeyPress::tabKey);
    const juce::KeyPress shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

    /** The controls in the order Tab should visit them. */
    std::vector<juce::Component*> readingOrder (OstralTavikEditor& editor)
    {
        std::vector<juce::Component*> order;

        for (size_t i = 0; i < 9; ++i)
            order.push_back (&Access::knob (editor, i).slider);

        // The lookahead fader sits in the footer under the pills: it follows them.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &Access::autoReleaseButton (editor), &Access::autoGainButton (editor),
                                                                            &Access::detectorButton (editor), &Access::lookaheadSlider (editor),
                                                                            &Access::outputTrimSlider (editor),
                                                                            &Access::keyButton (editor), &Access::bypassToggle (editor),
                                                                            &Access::tooltips (editor).getLangSwitch() })
            order.push_back (c);

        return order;
    }

    float valueOf (OstralTavikProcessor& processor, const juce::String& id)
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }
}

TEST_F (EditorKeyboard, TabAndShiftTabGoRoundTheControlsInReadingOrderWithTheRingOnTheFocusedOne)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    ASSERT_TRUE (window.takeFocus());
    auto& editor = window.editor;
    const auto& ring = Access::focusRing (editor);
    const auto order = readingOrder (editor);

    juce::Component::unfocusAllComponents();
    EXPECT_FALSE (ring.isVisible());

    for (size_t step = 0; step <= order.size(); ++step)
    {
        EXPECT_TRUE (window.press (tab));
        const auto* expected = order[step % order.size()];
        EXPECT_EQ (OnScreenEditor::focused(), expected) << "Tab " << step + 1;
        EXPECT_TRUE (ring.isVisible()) << step;
        EXPECT_EQ (ring.getSurrounded(), expected) << step;
        EXPECT_EQ (ring.getBounds(), expected->getBounds().expanded (OstraFocusRing::margin).getIntersection (editor.getLocalBounds())) << step;
    }

    // Round once and back on the first knob: backwards to the last control and on.
    ASSERT_EQ (order.size(), 17u);
    const size_t back[] { 16, 15, 14, 13, 12, 11 };

    for (const auto index : back)
    {
        EXPECT_TRUE (window.press (shiftTab));
        EXPECT_EQ (OnScreenEditor::focused(), order[index]) << index;
        EXPECT_EQ (ring.getSurrounded(), order[index]) << index;
    }

    // A click takes the focus from the control that had it, gives it to none and hides the
    // ring; Tab goes on from the knob clicked.
    auto& attack = Access::knob (editor, 2).slider;
    window.click (attack);
    EXPECT_EQ (OnScreenEditor::focused(), &editor);
    EXPECT_FALSE (ring.isVisible());
    windowtest::pumpMessages (30);
    EXPECT_FALSE (ring.isVisible());

    EXPECT_TRUE (window.press (tab));
    EXPECT_EQ (OnScreenEditor::focused(), order[3]);
    EXPECT_EQ (ring.getSurrounded(), order[3]);

    // The same backwards, and a click on the faceplate starts Tab from the first control again.
    window.click (attack);
    EXPECT_TRUE (window.press (shiftTab));
    EXPECT_EQ (OnScreenEditor::focused(), order[1]);
    window.click (Access::outputLabel (editor));
    EXPECT_EQ (OnScreenEditor::focused(), &editor);
    EXPECT_TRUE (window.press (tab));
    EXPECT_EQ (OnScreenEditor::focused(), order[0]);

    // Tab out of text typed into a knob's value box keeps it and goes on to the next knob.
    auto& threshold = Access::knob (editor, 0).slider;
    juce::Label* box = nullptr;

    for (auto* child : threshold.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;

    ASSERT_NE (box, nullptr);
    box->showEditor();
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    box->getCurrentTextEditor()->setText ("-25", false);
    EXPECT_TRUE (window.press (tab));
    EXPECT_EQ (OnScreenEditor::focused(), order[1]);
    EXPECT_EQ (ring.getSurrounded(), order[1]);
    windowtest::pumpMessages (30);  // the box takes its text when it hears it lost the focus
    EXPECT_FLOAT_EQ (valueOf (processor, ParameterIds::threshold), -25.0f);

    // The ring follows its control when the window is resized.
    editor.setSize (1400, 800);
    EXPECT_EQ (ring.getBounds(), order[1]->getBounds().expanded (OstraFocusRing::margin));
}

TEST_F (EditorKeyboard, KnobAndFaderKeysStepTheParameterEachPressOneHostGesture)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    ASSERT_TRUE (window.takeFocus());
    auto& editor = window.editor;

    using K = juce::KeyPress;
    const struct
    {
        juce::Component* control;
        juce::String id;
        K key;
        float expected;
        const char* gestures;
    } presses[] = {
        // Threshold: -40 ... 0 dB in 0.1 dB steps, default -18.
        { &Access::knob (editor, 0).slider, ParameterIds::threshold, K (K::upKey), -17.9f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::rightKey), -17.8f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::downKey), -17.9f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::leftKey), -18.0f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::pageUpKey), -14.0f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::pageDownKey), -18.0f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::endKey), 0.0f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::upKey), 0.0f, "" },
        { nullptr, ParameterIds::threshold, K (K::homeKey), -40.0f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::deleteKey), -18.0f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::pageDownKey), -22.0f, "[v]" },
        { nullptr, ParameterIds::threshold, K (K::backspaceKey), -18.0f, "[v]" },
        // With a modifier the key belongs to the host.
        { nullptr, ParameterIds::threshold, K (K::upKey, juce::ModifierKeys::ctrlModifier, 0), -18.0f, "" },
        { nullptr, ParameterIds::threshold, K (K::upKey, juce::ModifierKeys::shiftModifier, 0), -18.0f, "" },
        // Release: 20 ... 1500 ms in 1 ms steps.
        { &Access::knob (editor, 3).slider, ParameterIds::release, K (K::upKey), 301.0f, "[v]" },
        { nullptr, ParameterIds::release, K (K::homeKey), 20.0f, "[v]" },
        { nullptr, ParameterIds::release, K (K::downKey), 20.0f, "" },
        // Output fader: -24 ... +12 dB in 0.1 dB steps.
        { &Access::outputTrimSlider (editor), ParameterIds::outputTrim, K (K::upKey), 0.1f, "[v]" },
        { nullptr, ParameterIds::outputTrim, K (K::pageUpKey), 3.7f, "[v]" },
        { nullptr, ParameterIds::outputTrim, K (K::endKey), 12.0f, "[v]" },
        { nullptr, ParameterIds::outputTrim, K (K::pageUpKey), 12.0f, "" },
        { nullptr, ParameterIds::outputTrim, K (K::deleteKey), 0.0f, "[v]" },
        // Lookahead fader: 0 ... 20 ms in 0.1 ms steps, default 0 (off); paging follows its skew.
        { &Access::lookaheadSlider (editor), ParameterIds::lookahead, K (K::rightKey), 0.1f, "[v]" },
        { nullptr, ParameterIds::lookahead, K (K::leftKey), 0.0f, "[v]" },
        { nullptr, ParameterIds::lookahead, K (K::leftKey), 0.0f, "" },
        { nullptr, ParameterIds::lookahead, K (K::endKey), 20.0f, "[v]" },
        { nullptr, ParameterIds::lookahead, K (K::downKey), 19.9f, "[v]" },
        { nullptr, ParameterIds::lookahead, K (K::backspaceKey), 0.0f, "[v]" },
        { nullptr, ParameterIds::lookahead, K (K::upKey, juce::ModifierKeys::ctrlModifier, 0), 0.0f, "" },
    };

    for (const auto& p : presses)
    {
        if (p.control != nullptr)
            p.control->grabKeyboardFocus();

        ParameterLog log (*processor.apvts.getParameter (p.id));
        const auto taken = window.press (p.key);

        EXPECT_EQ (taken, ! p.key.getModifiers().isAnyModifierKeyDown()) << p.id << " " << p.key.getTextDescription();
        EXPECT_NEAR (valueOf (processor, p.id), p.expected, 1.0e-4f) << p.id << " " << p.key.getTextDescription();
        EXPECT_EQ (log.text, p.gestures) << p.id << " " << p.key.getTextDescription();
    }

    // The knob shows what the keys did, as its value box and a screen reader read it.
    EXPECT_EQ (Access::knob (editor, 0).slider.getTextFromValue (Access::knob (editor, 0).slider.getValue()), "-18.0 dB");
    auto& lookahead = Access::lookaheadSlider (editor);
    EXPECT_EQ (lookahead.getTextFromValue (lookahead.getValue()), "OFF");
    lookahead.grabKeyboardFocus();
    EXPECT_TRUE (window.press (K (K::upKey)));
    EXPECT_EQ (lookahead.getTextFromValue (lookahead.getValue()), "0.1 ms");

    // A skewed range pages a tenth of the knob's travel, not a tenth of its units; an arrow
    // still moves one notch of 0.1.
    auto& ratio = *processor.apvts.getParameter (ParameterIds::ratio);
    Access::knob (editor, 1).slider.grabKeyboardFocus();
    const auto before = ratio.getValue();
    EXPECT_TRUE (window.press (K (K::pageUpKey)));
    EXPECT_NEAR (ratio.getValue() - before, 0.1f, 0.01f);
    const auto paged = valueOf (processor, ParameterIds::ratio);
    EXPECT_TRUE (window.press (K (K::upKey)));
    EXPECT_NEAR (valueOf (processor, ParameterIds::ratio), paged + 0.1f, 1.0e-4f);
}

TEST_F (EditorKeyboard, SpaceAndEnterPressTheFocusedSwitch)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    ASSERT_TRUE (window.takeFocus());
    auto& editor = window.editor;

    const juce::KeyPress space (juce::KeyPress::spaceKey), enter (juce::KeyPress::returnKey);

    const struct
    {
        juce::Button* button;
        juce::String id;
    } switches[] = {
        { &Access::autoReleaseButton (editor), ParameterIds::autoRelease },
        { &Access::autoGainButton (editor), ParameterIds::autoMakeup },
        { &Access::detectorButton (editor), ParameterIds::rms },
        { &Access::bypassToggle (editor), ParameterIds::bypass },
    };

    for (const auto& s : switches)
    {
        s.button->grabKeyboardFocus();
        ParameterLog log (*processor.apvts.getParameter (s.id));

        EXPECT_TRUE (window.press (space));
        windowtest::pumpMessages (20);
        EXPECT_EQ (valueOf (processor, s.id), 1.0f) << s.id;

        EXPECT_TRUE (window.press (enter));
        windowtest::pumpMessages (20);
        EXPECT_EQ (valueOf (processor, s.id), 0.0f) << s.id;
        EXPECT_EQ (log.text, "[v][v]") << s.id;
    }

    auto& tips = Access::tooltips (editor);
    tips.getLangSwitch().grabKeyboardFocus();
    EXPECT_TRUE (window.press (space));
    windowtest::pumpMessages (20);
    EXPECT_EQ (tips.getLanguage(), 1);
    EXPECT_EQ (settingsBytes(), "tooltips=es\r\n");
    EXPECT_EQ (Access::knob (editor, 0).slider.getAccessibilityHandler()->getHelp(), tips.getEntries()[1].spanish);
    EXPECT_TRUE (window.press (enter));
    windowtest::pumpMessages (20);
    EXPECT_EQ (tips.getLanguage(), 0);

    // Space on a knob is no control key: it passes on and changes nothing.
    auto& threshold = Access::knob (editor, 0).slider;
    threshold.grabKeyboardFocus();
    ParameterLog log (*processor.apvts.getParameter (ParameterIds::threshold));
    EXPECT_FALSE (window.press (space));
    EXPECT_EQ (log.text, "");
}

TEST_F (EditorKeyboard, AClickGivesNoControlTheFocusSoSpaceAndArrowsAfterItGoToTheHost)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    ASSERT_TRUE (window.takeFocus());
    auto& editor = window.editor;
    auto& tips = Access::tooltips (editor);
    const auto& ring = Access::focusRing (editor);

    using K = juce::KeyPress;
    const K space (K::spaceKey), enter (K::returnKey), up (K::upKey);

    const struct
    {
        const char* name;
        juce::Component* control;
        juce::String id;        ///< the parameter it sets, empty for the language switch
        K key;                  ///< what a host's transport or the user presses after the click
        bool toggles;           ///< a switch, which the click turns on; else the key steps it up by 0.1
    } cases[] = {
        { "bypass, Space", &Access::bypassToggle (editor), ParameterIds::bypass, space, true },
        { "bypass again, Enter", &Access::bypassToggle (editor), ParameterIds::bypass, enter, true },
        { "AUTO REL pill, Space", &Access::autoReleaseButton (editor), ParameterIds::autoRelease, space, true },
        { "PEAK/RMS pill, Space", &Access::detectorButton (editor), ParameterIds::rms, space, true },
        { "EXT KEY pill, Space", &Access::keyButton (editor), ParameterIds::keyInput, space, true },
        { "attack knob, Up", &Access::knob (editor, 2).slider, ParameterIds::attack, up, false },
        { "output fader, Up", &Access::outputTrimSlider (editor), ParameterIds::outputTrim, up, false },
        { "language switch, Space", &tips.getLangSwitch(), {}, space, true },
    };

    const auto valueOfCase = [&] (const juce::String& id) { return id.isEmpty() ? static_cast<float> (tips.getLanguage()) : valueOf (processor, id); };

    // Every parameter, so a key that reaches another control than the one clicked shows too.
    const auto allValues = [&]
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        values.push_back (static_cast<float> (tips.getLanguage()));
        return values;
    };

    for (const auto& c : cases)
    {
        window.click (*c.control);
        windowtest::pumpMessages (20);
        const auto clicked = valueOfCase (c.id);

        if (c.toggles)
        {
            EXPECT_EQ (clicked, 1.0f) << c.name << ": the click itself";
        }

        EXPECT_FALSE (c.control->hasKeyboardFocus (true)) << c.name;
        EXPECT_EQ (OnScreenEditor::focused(), &editor) << c.name;

        const auto before = allValues();
        EXPECT_FALSE (window.press (c.key)) << c.name << ": the key is left to the host";
        windowtest::pumpMessages (20);
        EXPECT_EQ (allValues(), before) << c.name;
        EXPECT_FALSE (ring.isVisible()) << c.name;

        // From the keyboard the control still takes the key: back one and on one to it.
        EXPECT_TRUE (window.press (shiftTab)) << c.name;
        EXPECT_TRUE (window.press (tab)) << c.name;
        EXPECT_EQ (OnScreenEditor::focused(), c.control) << c.name;
        EXPECT_EQ (ring.getSurrounded(), c.control) << c.name;
        EXPECT_TRUE (window.press (c.key)) << c.name;
        windowtest::pumpMessages (20);
        EXPECT_NEAR (valueOfCase (c.id), c.toggles ? 1.0f - clicked : clicked + 0.1f, 1.0e-3f) << c.name << ": the key by Tab";
    }

    // Focus left on a switch by the keyboard goes with the next click elsewhere: Space then
    // reaches neither the switch that had it nor the pill clicked.
    ASSERT_TRUE (window.press (shiftTab));
    ASSERT_EQ (OnScreenEditor::focused(), &Access::bypassToggle (editor));
    window.click (Access::autoGainButton (editor));
    windowtest::pumpMessages (20);
    EXPECT_EQ (valueOf (processor, ParameterIds::autoMakeup), 1.0f);
    const auto before = allValues();
    EXPECT_FALSE (window.press (space));
    windowtest::pumpMessages (20);
    EXPECT_EQ (allValues(), before);
}

TEST_F (EditorKeyboard, AClickIntoAKnobsValueBoxStillTakesTypedText)
{
    if (! windowtest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test script runs under Xvfb)";

    OstralTavikProcessor processor;
    OnScreenEditor window (processor);
    ASSERT_TRUE (window.takeFocus());
    auto& threshold = Access::knob (window.editor, 0).slider;
    juce::Label* box = nullptr;

    for (auto* child : threshold.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;

    ASSERT_NE (box, nullptr);
    window.click (*box);
    auto* typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    EXPECT_TRUE (typing->hasKeyboardFocus (true));

    // A second click into the open box keeps it open and focused.
    window.click (*typing);
    ASSERT_EQ (box->getCurrentTextEditor(), typing);
    EXPECT_TRUE (typing->hasKeyboardFocus (true));

    typing->selectAll();
    for (const auto c : { '-', '3', '0' })
        EXPECT_TRUE (window.press (juce::KeyPress (c, {}, static_cast<juce::juce_wchar> (c))));

    EXPECT_TRUE (window.press (juce::KeyPress (juce::KeyPress::returnKey)));
    windowtest::pumpMessages (20);
    EXPECT_FLOAT_EQ (valueOf (processor, ParameterIds::threshold), -30.0f);
}
