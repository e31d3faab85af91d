#include "tips/SuiteSettings.h"

juce::File getSuiteSettingsFile()
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    // Without a base folder there is nowhere sensible to keep the file: an empty
    // path reads as English and is never written.
    if (base.getFullPathName().isEmpty())
        return {};

    return base.getChildFile ("ostrawerk").getChildFile ("suite-settings.txt");
}

int loadTipLanguage()
{
    const auto file = getSuiteSettingsFile();

    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        return file.loadFileAsString().contains ("tooltips=es") ? 1 : 0;

    return 0;
}

void saveTipLanguage (int language)
{
    const auto file = getSuiteSettingsFile();

    if (file.getFullPathName().isEmpty())
        return;

    file.getParentDirectory().createDirectory();

    // Written through a temporary file and moved into place, so another
    // instance reading at the same moment never sees half a line.
    file.replaceWithText (language == 1 ? "tooltips=es\n" : "tooltips=en\n");
}
