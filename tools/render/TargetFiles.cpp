#include "TargetFiles.h"

#include <optional>

#if ! JUCE_WINDOWS
 #include <climits>
 #include <cstdlib>
 #include <sys/stat.h>
#endif

namespace
{
   #if ! JUCE_WINDOWS
    std::optional<juce::File> realPath (const juce::File& file)
    {
        char resolved[PATH_MAX];

        if (realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
            return std::nullopt;

        return juce::File (juce::String::fromUTF8 (resolved));
    }
   #endif
}

juce::File resolveLinks (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file;
   #else
    auto current = file;

    // A chain of links may end nowhere yet (a link to a file still to be
    // written): follow it by hand, a bounded number of steps.
    for (int step = 0; step < 40; ++step)
    {
        if (const auto existing = realPath (current))
            return *existing;

        if (! current.isSymbolicLink())
            break;

        const auto target = current.getLinkedTarget();

        if (target == current)
            break;

        current = target;
    }

    if (const auto folder = realPath (current.getParentDirectory()))
        return folder->getChildFile (current.getFileName());

    return current;
   #endif
}

bool refersToSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

   #if ! JUCE_WINDOWS
    struct stat infoA {}, infoB {};

    if (stat (a.getFullPathName().toRawUTF8(), &infoA) == 0 && stat (b.getFullPathName().toRawUTF8(), &infoB) == 0)
        return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
   #endif

    return resolveLinks (a) == resolveLinks (b);
}

bool isSpecialFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.isDirectory();
   #else
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode);
   #endif
}
