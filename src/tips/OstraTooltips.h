#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/OstraLangSwitch.h"

#include <functional>
#include <vector>

/** One registered component with both texts of its tip. */
struct TipEntry
{
    /** Sets the component's tooltip to the text given; refers to the component by reference. */
    std::function<void (const juce::String&)> apply;

    /** The English tip. */
    juce::String english;

    /** The Spanish tip; the English one when registered without a Spanish text. */
    juce::String spanish;
};

/** The bilingual hover-tip registry of one editor: it owns the tooltip window and
    the EN/ES switch, applies the current language to every registered component
    and flips all of them when the switch is clicked. The language is read from the
    suite settings file once, at construction, and written on every flip.
    Message thread only; it must be destroyed before the components it registered. */
class OstraTooltips
{
public:
    /** Builds the registry for `parent`, which gets the tooltip window as a hidden
        child; the caller must still add and show getLangSwitch() itself. */
    explicit OstraTooltips (juce::Component& parent);

    /** Registers `component` and gives it its tip in the current language at once;
        an empty `spanish` falls back to `english`. */
    template <typename ComponentType>
    void add (ComponentType& component, const juce::String& english, const juce::String& spanish)
    {
        addEntry ({ [&component] (const juce::String& text) { component.setTooltip (text); },
                    english,
                    spanish.isEmpty() ? english : spanish });
    }

    /** Switches to the other language, stores it and re-applies every tip; the switch's click handler. */
    void toggleLanguage();

    /** Current tip language: 0 English, 1 Spanish. */
    int getLanguage() const noexcept { return language; }

    /** The EN/ES switch, for the editor to add, show and place. */
    OstraLangSwitch& getLangSwitch() noexcept { return langSwitch; }

    /** The registered components in registration order. */
    const std::vector<TipEntry>& getEntries() const noexcept { return entries; }

private:
    void addEntry (TipEntry entry);
    void applyToEntry (const TipEntry& entry) const;
    void showLanguageOnSwitch();

    juce::TooltipWindow tipWindow;
    int language = 0;
    OstraLangSwitch langSwitch { "language" };
    std::vector<TipEntry> entries;

    JUCE_DECLARE_NON_COPYABLE (OstraTooltips)
    JUCE_DECLARE_NON_MOVEABLE (OstraTooltips)
};
