#pragma once

#include "editor/OstralTavikEditor.h"
#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace windowtest
{
    /** True when there is an X display to open windows on (the test script runs one). */
    inline bool hasDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    /** Handles whatever arrives for `milliseconds`: window events, timers, posted clicks. */
    inline void pumpMessages (int milliseconds) { TestMessages::pump (milliseconds); }

    /** Holds the display's keyboard focus for one test: a display has one focus, and
        the test processes run side by side. */
    class DisplayFocusLock
    {
    public:
        DisplayFocusLock()
        {
            const auto* display = std::getenv ("DISPLAY");
            const auto name = juce::String (display != nullptr ? display : "none").retainCharacters ("0123456789");
            const auto path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavik-focus-" + name + ".lock");
            fd = ::open (path.getFullPathName().toRawUTF8(), O_CREAT | O_RDWR, 0666);

            if (fd >= 0)
                ::flock (fd, LOCK_EX);
        }

        ~DisplayFocusLock()
        {
            if (fd >= 0)
            {
                ::flock (fd, LOCK_UN);
                ::close (fd);
            }
        }

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (DisplayFocusLock)
    };

    /** The editor in a real window at the top left of the display, with the display's
        keyboard focus, opened and closed the way a host does it. Input goes in through
        the window, as the display delivers it. */
    class OnScreenEditor
    {
    public:
        explicit OnScreenEditor (OstralTavikProcessor& processorToEdit)
            : processor (processorToEdit),
              owned (processor.createEditorIfNeeded()),
              editor (dynamic_cast<OstralTavikEditor&> (*owned))
        {
            // Off the window, so no control starts out under the pointer.
            juce::Desktop::setMousePosition ({ 1900, 1190 });
            editor.setTopLeftPosition (0, 0);
            editor.addToDesktop (0);
            editor.setVisible (true);
            takeFocus();
        }

        ~OnScreenEditor()
        {
            processor.editorBeingDeleted (&editor);
            owned.reset();
        }

        juce::ComponentPeer& peer() { return *editor.getPeer(); }

        /** Gives the window the display's focus, as a click on its frame would; true once it has it.
            Also waits a little for the display to tell the window, which then hands the focus to
            the editor: arriving in the middle of a test, that would move the focus. */
        bool takeFocus()
        {
            for (int attempt = 0; attempt < 100 && ! peer().isFocused(); ++attempt)
            {
                peer().grabFocus();
                pumpMessages (10);
            }

            for (int attempt = 0; attempt < 30 && ! editor.hasKeyboardFocus (true); ++attempt)
                pumpMessages (10);

            pumpMessages (10);
            return peer().isFocused();
        }

        /** A key press arriving at the window. Returns whether anything took it. */
        bool press (const juce::KeyPress& key) { return peer().handleKeyPress (key); }

        /** A left click on the centre of `target`, then the pointer leaves the window. */
        void click (juce::Component& target)
        {
            const auto at = editor.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
            const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
            time += 1000;   // never a double click, which sets a knob to its default
            mouse (at, {});
            mouse (at, left);
            mouse (at, {});
            mouse ({ -50.0f, -50.0f }, {});
        }

        /** The component holding the keyboard focus, null for none. */
        static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

        /** The window as it looks now, at one physical pixel per pixel. */
        juce::Image snapshot() { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }

    private:
        void mouse (juce::Point<float> position, juce::ModifierKeys buttons)
        {
            time += 20;
            peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        }

        DisplayFocusLock focusLock;
        OstralTavikProcessor& processor;
        std::unique_ptr<juce::AudioProcessorEditor> owned;
        juce::int64 time = juce::Time::currentTimeMillis();

    public:
        OstralTavikEditor& editor;
    };
}
