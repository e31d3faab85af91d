#include "tips/OstraTooltips.h"

#include "tips/SuiteSettings.h"

OstraTooltips::OstraTooltips (juce::Component& parent)
    : tipWindow (&parent, 450),
      language (loadTipLanguage())
{
    showLanguageOnSwitch();
    langSwitch.setTitle ("Tip language");
    langSwitch.onClick = [this] { toggleLanguage(); };

    add (langSwitch,
         "Language of these hover tips: English / Spanish",
         juce::String::fromUTF8 ("Idioma de estos textos de ayuda: ingl\xc3\xa9s / espa\xc3\xb1ol"));
}

void OstraTooltips::toggleLanguage()
{
    language = language == 0 ? 1 : 0;
    saveTipLanguage (language);
    showLanguageOnSwitch();

    for (const auto& entry : entries)
        applyToEntry (entry);
}

void OstraTooltips::addEntry (TipEntry entry)
{
    entries.push_back (std::move (entry));
    applyToEntry (entries.back());
}

void OstraTooltips::applyToEntry (const TipEntry& entry) const
{
    entry.apply (language == 1 ? entry.spanish : entry.english);
}

void OstraTooltips::showLanguageOnSwitch()
{
    if (langSwitch.shownLanguage != language)
    {
        langSwitch.shownLanguage = language;
        langSwitch.repaint();

        if (auto* handler = langSwitch.getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
}
