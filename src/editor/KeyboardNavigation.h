#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/OstraFocusRing.h"

#include <vector>

/** Keyboard use of one editor: Tab and Shift+Tab move the focus through its
    controls in the order given, round from the last to the first; Space and
    Enter press the focused button; and the focus ring surrounds the focused
    control while the keyboard is in use: from a key press in the editor until
    the next mouse press in it, so a click never shows the ring. A click gives
    no control the focus and takes it from the one that held it, so the keys
    after a click reach the host; Tab then goes on from the control clicked.
    The knobs' own keys are their bindings'.
    Message thread only; the editor and the controls, all direct children of
    the editor, must outlive it. */
class KeyboardNavigation final : private juce::KeyListener,
                                 private juce::MouseListener,
                                 private juce::FocusChangeListener
{
public:
    /** Makes `controls` focusable in their order and follows the keys and the mouse in `editor`,
        which gets the focus ring as a hidden child. */
    KeyboardNavigation (juce::Component& editor, std::vector<juce::Component*> controls);

    /** Stops listening; the ring leaves the editor. */
    ~KeyboardNavigation() override;

    /** Puts the ring where the focus and the last input say: around the focused control
        while the keyboard is in use, hidden otherwise. Also after the layout changed. */
    void update();

    /** The ring, for tests and screenshots. */
    const OstraFocusRing& getFocusRing() const noexcept { return ring; }

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component*) override;

    /** The control that holds the keyboard focus, itself or in a part of it, or null. */
    juce::Component* focusedControl() const;

    /** Gives the focus to the next control that can take it, forwards or backwards from the
        focused one, else from the one clicked last, else from the start or end. */
    void moveFocus (bool forwards);

    juce::Component& editor;
    std::vector<juce::Component*> controls;
    OstraFocusRing ring;
    bool keyboardInUse = false;

    // The control the last click landed in, where Tab goes on from while none has the focus.
    juce::Component::SafePointer<juce::Component> lastClicked;
    bool focusToEditorOnRelease = false;

    JUCE_DECLARE_NON_COPYABLE (KeyboardNavigation)
};
