#include "TargetFiles.h"

#include <optional>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <climits>
 #include <cstdlib>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    // Longest file name (not path) the usual file systems take, in bytes.
    constexpr size_t maxNameBytes = 255;

   #if ! JUCE_WINDOWS
    std::optional<juce::File> realPath (const juce::File& file)
    {
        char resolved[PATH_MAX];

        if (realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
            return std::nullopt;

        return juce::File (juce::String::fromUTF8 (resolved));
    }

    juce::String systemError()
    {
        return juce::String::fromUTF8 (std::strerror (errno));
    }

    bool writeWhole (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            size -= static_cast<size_t> (written);
        }

        return true;
    }

    /** A random hidden name beside `target` with the given suffix. */
    juce::File hiddenSibling (const juce::File& target, const char* suffix)
    {
        // Cut long names so the hidden one still fits the file system's limit.
        auto name = target.getFileName();

        while (strlen (name.toRawUTF8()) > 200)
            name = name.dropLastCharacters (1);

        return target.getSiblingFile ("." + name + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                      .paddedLeft ('0', 8) + suffix);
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

bool isLinkLoop (const juce::File& file)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (file);
    return false;
   #else
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) != 0 && errno == ELOOP;
   #endif
}

juce::String checkReadableFile (const juce::File& file, const juce::String& what)
{
    if (isLinkLoop (file))
        return what + " is a loop of symbolic links: " + quoted (file);

    if (! file.exists())
        return what + " not found: " + quoted (file);

    if (file.isDirectory())
        return quoted (file) + " is a folder, not a file";

    if (isSpecialFile (file))
        return quoted (file) + " is not a regular file (a device, pipe or socket): give a file";

    if (file.createInputStream() == nullptr)
        return "cannot read " + quoted (file);

    return {};
}

juce::String checkWritableTarget (const juce::File& target, bool overwrite)
{
    const auto folder = target.getParentDirectory();

    if (strlen (target.getFileName().toRawUTF8()) > maxNameBytes)
        return "file name too long (over " + juce::String ((int) maxNameBytes) + " bytes): " + quoted (target);

    if (isLinkLoop (target))
        return "a loop of symbolic links: " + quoted (target);

    if (! folder.isDirectory())
        return folder.exists() ? quoted (folder) + " is not a folder" : "output folder does not exist: " + quoted (folder);

    if (target.isDirectory())
        return quoted (target) + " is a folder";

    // A device, FIFO or socket would be replaced by a regular file.
    if (isSpecialFile (target))
        return quoted (target) + " is not a regular file (a device, pipe or socket): give a file name";

    if (! folder.hasWriteAccess())
        return "cannot write to folder " + quoted (folder);

    if (target.existsAsFile() && ! overwrite)
        return quoted (target) + " exists: give --overwrite to replace it";

    return {};
}

//==============================================================================
PendingFile::PendingFile (const juce::File& target, bool overwrite) : destination (target), replace (overwrite)
{
   #if JUCE_WINDOWS
    temp = target.getSiblingFile ("." + target.getFileName() + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + suffix);

    if (! temp.create())
        openError = "cannot write to folder " + quoted (target.getParentDirectory());
   #else
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temp = hiddenSibling (target, suffix);
        fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
    {
        openError = "cannot write to folder " + quoted (target.getParentDirectory()) + ": " + systemError();
        temp = juce::File();
        return;
    }

    // Held until this process ends: the mark of a live render.
    flock (fd, LOCK_EX | LOCK_NB);
   #endif
}

PendingFile::~PendingFile()
{
    if (! committed && temp != juce::File())
        temp.deleteFile();

   #if ! JUCE_WINDOWS
    if (fd >= 0)
        ::close (fd);
   #endif
}

juce::String PendingFile::write (const juce::MemoryBlock& data)
{
    if (openError.isNotEmpty())
        return openError;

   #if JUCE_WINDOWS
    if (! temp.replaceWithData (data.getData(), data.getSize()))
        return "cannot write " + quoted (destination);
    return {};
   #else
    if (! writeWhole (fd, data.getData(), data.getSize()))
        return "cannot write " + quoted (destination) + ": " + systemError();

    return finish (static_cast<juce::int64> (data.getSize()));
   #endif
}

juce::String PendingFile::finish (juce::int64 expectedSize)
{
    if (openError.isNotEmpty())
        return openError;

   #if ! JUCE_WINDOWS
    // fsync covers the file's data whichever descriptor wrote it.
    if (fsync (fd) != 0)
        return "cannot write " + quoted (destination) + ": " + systemError();

    struct stat info {};

    if (fstat (fd, &info) != 0 || (expectedSize >= 0 && info.st_size != expectedSize))
        return "cannot write " + quoted (destination) + " (disk full?)";
   #else
    if (expectedSize >= 0 && temp.getSize() != expectedSize)
        return "cannot write " + quoted (destination) + " (disk full?)";
   #endif

    return {};
}

juce::String PendingFile::commitAll (const std::vector<PendingFile*>& files)
{
    for (auto* f : files)
        if (f->openError.isNotEmpty())
            return f->openError;

   #if JUCE_WINDOWS
    for (auto* f : files)
    {
        if (f->destination.existsAsFile() && ! f->replace)
            return quoted (f->destination) + " exists: give --overwrite to replace it";

        if (! f->temp.moveFileTo (f->destination))
            return "cannot write " + quoted (f->destination);

        f->committed = true;
    }

    return {};
   #else
    struct Done
    {
        PendingFile* file;
        juce::File previous; // a hard link to what the target held, or none
        int previousFd = -1;
    };

    std::vector<Done> done;
    juce::String error;

    for (auto* f : files)
    {
        const auto target = f->destination.getFullPathName();
        Done step { f, {}, -1 };

        if (! f->replace)
        {
            // link() never replaces: a file that appeared since the checks stays.
            if (::link (f->temp.getFullPathName().toRawUTF8(), target.toRawUTF8()) == 0)
            {
                f->temp.deleteFile();
            }
            else if (errno == EEXIST || f->destination.exists())
            {
                error = quoted (f->destination) + " exists: give --overwrite to replace it";
                break;
            }
            // File systems without hard links: a plain rename, the check just made.
            else if (::rename (f->temp.getFullPathName().toRawUTF8(), target.toRawUTF8()) != 0)
            {
                error = "cannot write " + quoted (f->destination) + ": " + systemError();
                break;
            }
        }
        else
        {
            // Keep what the target holds until every file is in place.
            if (f->destination.existsAsFile())
            {
                const auto previous = hiddenSibling (f->destination, suffix);

                if (::link (target.toRawUTF8(), previous.getFullPathName().toRawUTF8()) == 0)
                {
                    step.previous = previous;
                    step.previousFd = ::open (previous.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

                    if (step.previousFd >= 0)
                        flock (step.previousFd, LOCK_SH | LOCK_NB);
                }
            }

            if (::rename (f->temp.getFullPathName().toRawUTF8(), target.toRawUTF8()) != 0)
            {
                error = "cannot write " + quoted (f->destination) + ": " + systemError();

                if (step.previous != juce::File())
                    step.previous.deleteFile();

                if (step.previousFd >= 0)
                    ::close (step.previousFd);

                break;
            }
        }

        f->committed = true;
        done.push_back (step);
    }

    if (error.isNotEmpty())
    {
        // Back as they were: the old file where there was one, nothing elsewhere.
        for (auto it = done.rbegin(); it != done.rend(); ++it)
        {
            const auto target = it->file->destination.getFullPathName();

            if (it->previous != juce::File())
                ::rename (it->previous.getFullPathName().toRawUTF8(), target.toRawUTF8());
            else
                ::unlink (target.toRawUTF8());
        }
    }
    else
    {
        for (auto& step : done)
            if (step.previous != juce::File())
                step.previous.deleteFile();
    }

    for (auto& step : done)
        if (step.previousFd >= 0)
            ::close (step.previousFd);

    return error;
   #endif
}

void removeStaleTemporaries (const juce::File& folder)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (folder);
   #else
    const auto now = juce::Time::getCurrentTime();

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String (".*") + PendingFile::suffix,
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto path = file.getFullPathName();
        struct stat info {};

        // Only our own names, only plain files owned by this user.
        if (lstat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != geteuid())
            continue;

        const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

        if (fd < 0)
            continue;

        // A live render holds the lock. One that was created an instant ago
        // may not hold it yet: leave it.
        const auto fresh = info.st_size == 0 && now.toMilliseconds() - file.getLastModificationTime().toMilliseconds() < 5000;

        if (! fresh && flock (fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink (path.toRawUTF8());

        ::close (fd);
    }
   #endif
}
