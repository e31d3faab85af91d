#include "tips/SuiteSettings.h"

#include <optional>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
    // The file holds one short line; anything larger is not ours.
    constexpr juce::int64 maxSettingsBytes = 4096;

    /** A regular file (or a link to one), not a FIFO, device or socket, whose
        opening could block the editor's window. */
    bool isRegularFile (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return file.existsAsFile();
       #else
        struct stat info {};
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #endif
    }

    /** The file's text, or nothing when it is not a small regular file. */
    std::optional<juce::String> readSmallTextFile (const juce::File& file)
    {
        if (! isRegularFile (file) || file.getSize() > maxSettingsBytes)
            return std::nullopt;

        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return std::nullopt;

        // Read one byte past the bound, in case the file grew since it was measured.
        juce::MemoryBlock data;
        stream.readIntoMemoryBlock (data, maxSettingsBytes + 1);

        if (static_cast<juce::int64> (data.getSize()) > maxSettingsBytes)
            return std::nullopt;

        return juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));
    }
}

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

    if (file.getFullPathName().isEmpty())
        return 0;

    const auto text = readSmallTextFile (file);
    return text.has_value() && text->contains ("tooltips=es") ? 1 : 0;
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
