#include "editor/KeyboardNavigation.h"

#include <algorithm>
#include <utility>

KeyboardNavigation::KeyboardNavigation (juce::Component& editorToServe, std::vector<juce::Component*> controlsInOrder)
    : editor (editorToServe),
      controls (std::move (controlsInOrder))
{
    // The framework's own traversal, which screen readers follow too, gets the same order.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        // A click must not take the focus: Space, most hosts' transport key, would then
        // press the control clicked last instead of starting playback.
        controls[i]->setWantsKeyboardFocus (true);
        controls[i]->setMouseClickGrabsKeyboardFocus (false);
        controls[i]->setExplicitFocusOrder (static_cast<int> (i) + 1);
        controls[i]->addKeyListener (this);
    }

    // Between controls the editor holds the focus itself, so that Tab after a click still
    // comes here where a host's window around the editor would otherwise get the keys.
    editor.setWantsKeyboardFocus (true);
    editor.addKeyListener (this);
    editor.addMouseListener (this, true);
    editor.addChildComponent (ring);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyboardNavigation::~KeyboardNavigation()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    editor.removeChildComponent (&ring);
    editor.removeMouseListener (this);
    editor.removeKeyListener (this);

    for (auto* control : controls)
        control->removeKeyListener (this);
}

void KeyboardNavigation::update()
{
    auto* focused = focusedControl();
    ring.surround (keyboardInUse && focused != nullptr && focused->isShowing() ? focused : nullptr);
}

juce::Component* KeyboardNavigation::focusedControl() const
{
    // Typing into a knob's value box puts the focus on an editor inside the knob.
    const auto holdsFocus = [] (juce::Component* control) { return control->hasKeyboardFocus (true); };
    const auto found = std::find_if (controls.begin(), controls.end(), holdsFocus);
    return found != controls.end() ? *found : nullptr;
}

bool KeyboardNavigation::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    keyboardInUse = true;
    const auto mods = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::tabKey && ! (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown()))
    {
        moveFocus (! mods.isShiftDown());
        update();
        return true;
    }

    const auto isPress = key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey;

    if (auto* button = dynamic_cast<juce::Button*> (origin);
        isPress && ! mods.isAnyModifierKeyDown() && button != nullptr && button->hasKeyboardFocus (false)
        && std::find (controls.begin(), controls.end(), button) != controls.end())
    {
        // The same path as a click, so the parameter gets its gesture from the binding.
        button->triggerClick();
        update();
        return true;
    }

    update();
    return false;
}

void KeyboardNavigation::moveFocus (bool forwards)
{
    const auto count = static_cast<int> (controls.size());

    if (count == 0)
        return;

    // After a click Tab goes on from the control clicked, as from a focused one.
    auto* from = focusedControl();

    if (from == nullptr)
        from = lastClicked.getComponent();

    lastClicked = nullptr;
    const auto current = std::find (controls.begin(), controls.end(), from);
    auto index = current != controls.end() ? static_cast<int> (current - controls.begin())
                                           : (forwards ? -1 : count);

    for (int tried = 0; tried < count; ++tried)
    {
        index = ((forwards ? index + 1 : index - 1) % count + count) % count;
        auto* candidate = controls[static_cast<size_t> (index)];

        if (candidate->isShowing() && candidate->isEnabled())
        {
            candidate->grabKeyboardFocus();
            return;
        }
    }
}

void KeyboardNavigation::mouseDown (const juce::MouseEvent& e)
{
    keyboardInUse = false;

    const auto inControl = [&e] (juce::Component* control) { return control == e.eventComponent || control->isParentOf (e.eventComponent); };
    const auto clicked = std::find_if (controls.begin(), controls.end(), inControl);
    lastClicked = clicked != controls.end() ? *clicked : nullptr;

    // The editor keeps the focus after a click, also taking it from the control the keyboard
    // left it on, where no ring shows it any more; only a value box being typed into keeps
    // it when the click lands inside it.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto typingHere = focused != nullptr && editor.isParentOf (focused)
                            && std::find (controls.begin(), controls.end(), focused) == controls.end()
                            && (e.eventComponent == focused || focused->isParentOf (e.eventComponent));

    // Taken from a button during its own press, the focus would cancel the press: the button
    // clicked gives it up once it is released.
    if (focused != nullptr && focused == lastClicked.getComponent())
        focusToEditorOnRelease = true;
    else if (! typingHere)
        editor.grabKeyboardFocus();

    update();
}

void KeyboardNavigation::mouseUp (const juce::MouseEvent&)
{
    if (std::exchange (focusToEditorOnRelease, false))
        editor.grabKeyboardFocus();

    update();
}

void KeyboardNavigation::globalFocusChanged (juce::Component*)
{
    // Focus also moves without a key here: clicks, the window losing or regaining the
    // focus, a screen reader moving its cursor.
    update();
}
