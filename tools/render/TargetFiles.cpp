#include "TargetFiles.h"

#include "SystemPath.h"

#include <optional>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <climits>
 #include <cstdlib>
 #include <cstdio>
 #include <cstring>
 #include <fcntl.h>
 #include <grp.h>
 #include <pwd.h>
 #include <sys/file.h>
 #include <sys/ioctl.h>
 #include <sys/stat.h>
 #include <sys/xattr.h>
 #if JUCE_LINUX
  #include <linux/fs.h>
 #endif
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

        if (realpath (SystemPath::bytesOf (file).c_str(), resolved) == nullptr)
            return std::nullopt;

        return juce::File (SystemPath::fromBytes (resolved));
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

    juce::String userName (uid_t uid)
    {
        if (const auto* entry = getpwuid (uid))
            return juce::String::fromUTF8 (entry->pw_name);

        return juce::String ((int) uid);
    }

    juce::String groupName (gid_t gid)
    {
        if (const auto* entry = getgrgid (gid))
            return juce::String::fromUTF8 (entry->gr_name);

        return juce::String ((int) gid);
    }

    /** Copies the replaced file's access ACL and user. attributes onto the
        new file; returns the names of those it could not copy. */
    juce::StringArray copyAttributes (const char* from, int toFd)
    {
        juce::StringArray missed;
       #if JUCE_LINUX
        std::vector<char> names (static_cast<size_t> (juce::jmax<ssize_t> (0, listxattr (from, nullptr, 0))) + 1);
        const auto listed = listxattr (from, names.data(), names.size());

        for (ssize_t at = 0; listed > 0 && at < listed; at += static_cast<ssize_t> (strlen (names.data() + at)) + 1)
        {
            const auto* name = names.data() + at;

            // Others (security., trusted.) belong to the system, not to the file's content or access.
            if (strncmp (name, "user.", 5) != 0 && strcmp (name, "system.posix_acl_access") != 0)
                continue;

            const auto size = getxattr (from, name, nullptr, 0);
            std::vector<char> value (static_cast<size_t> (juce::jmax<ssize_t> (0, size)) + 1);

            if (size < 0 || getxattr (from, name, value.data(), value.size()) != size
                || fsetxattr (toFd, name, value.data(), static_cast<size_t> (size), 0) != 0)
                missed.add (strcmp (name, "system.posix_acl_access") == 0 ? juce::String ("its ACL") : juce::String::fromUTF8 (name));
        }
       #else
        juce::ignoreUnused (from, toFd);
       #endif
        return missed;
    }

    /** A random hidden name beside `target` with the given suffix. A kept
        original's tag starts with 8 to f, a file being written's with 0 to 7,
        so that a clean-up can tell the one it must never delete. */
    juce::File hiddenSibling (const juce::File& target, const char* suffix, bool keepsOriginal = false)
    {
        // Cut long names so the hidden one still fits the file system's limit.
        auto name = target.getFileName();

        while (SystemPath::toBytes (name).size() > 200)
            name = name.dropLastCharacters (1);

        const auto tag = (static_cast<juce::uint32> (juce::Random::getSystemRandom().nextInt()) & 0x7fffffffu)
                       | (keepsOriginal ? 0x80000000u : 0u);
        return target.getSiblingFile ("." + name + "." + juce::String::toHexString (static_cast<juce::int64> (tag))
                                      .paddedLeft ('0', 8) + suffix);
    }

    /** Renames `from` to `to` unless something is there by then. */
    bool renameWithoutReplacing (const juce::String& from, const juce::String& to)
    {
        if (::renameat2 (AT_FDCWD, SystemPath::toBytes (from).c_str(), AT_FDCWD, SystemPath::toBytes (to).c_str(), RENAME_NOREPLACE) == 0)
            return true;

        // File systems that cannot promise it: the check just made stands.
        struct stat there {};
        return errno == EINVAL && ::lstat (SystemPath::toBytes (to).c_str(), &there) != 0 && errno == ENOENT
            && ::rename (SystemPath::toBytes (from).c_str(), SystemPath::toBytes (to).c_str()) == 0;
    }

    /** Opens a file of this user's to hold its lock, also one whose mode lets
        no one read it (0000 with --force): read access is lent for the open. */
    int openToLock (const char* path)
    {
        auto fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat info {};

        if (fd < 0 && errno == EACCES && ::lstat (path, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == geteuid()
            && ::chmod (path, (info.st_mode & 07777) | S_IRUSR) == 0)
        {
            fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            ::chmod (path, info.st_mode & 07777);
        }

        return fd;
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

        if (! SystemPath::isSymbolicLink (current))
            break;

        const auto target = SystemPath::linkTarget (current);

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

    if (stat (SystemPath::bytesOf (a).c_str(), &infoA) == 0 && stat (SystemPath::bytesOf (b).c_str(), &infoB) == 0)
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
    return stat (SystemPath::bytesOf (file).c_str(), &info) == 0 && ! S_ISREG (info.st_mode);
   #endif
}

bool isLinkLoop (const juce::File& file)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (file);
    return false;
   #else
    struct stat info {};
    return stat (SystemPath::bytesOf (file).c_str(), &info) != 0 && errno == ELOOP;
   #endif
}

juce::String checkReadableFile (const juce::File& file, const juce::String& what)
{
    if (isLinkLoop (file))
        return what + " is a loop of symbolic links: " + quoted (file);

    if (! SystemPath::exists (file))
        return what + " not found: " + quoted (file);

    if (SystemPath::isFolder (file))
        return what + " " + quoted (file) + " is a folder, not a file";

    if (isSpecialFile (file))
        return what + " " + quoted (file) + " is not a regular file (a device, pipe or socket): give a file";

   #if ! JUCE_WINDOWS
    // The reason, not only the failure: permissions, an I/O error.
    const auto fd = ::open (SystemPath::bytesOf (file).c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return "cannot read " + what + " " + quoted (file) + ": " + systemError();

    ::close (fd);
   #else
    if (file.createInputStream() == nullptr)
        return "cannot read " + what + " " + quoted (file);
   #endif

    return {};
}

bool isReadOnlyFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile() && ! file.hasWriteAccess();
   #else
    struct stat info {};

    if (stat (SystemPath::bytesOf (file).c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    if (geteuid() == 0)
        return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;

    return access (SystemPath::bytesOf (file).c_str(), W_OK) != 0 && errno == EACCES;
   #endif
}

juce::String stickyFolderRefusal (const juce::File& target)
{
   #if ! JUCE_WINDOWS
    struct stat folder {}, file {};

    // In a sticky folder (/tmp) only a file's owner, the folder's or root may
    // rename or remove it: the replacement could not be renamed in, and the
    // hidden link that keeps the original could not be removed after.
    if (geteuid() != 0
        && ::stat (SystemPath::bytesOf (target.getParentDirectory()).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0
        && ::lstat (SystemPath::bytesOf (target).c_str(), &file) == 0
        && file.st_uid != geteuid() && folder.st_uid != geteuid())
        return quoted (target) + " is another user's file in a sticky folder (as /tmp is): only its owner can replace it there";
   #else
    juce::ignoreUnused (target);
   #endif
    return {};
}

juce::String lockedAttribute (const juce::File& file)
{
   #if JUCE_LINUX
    const auto fd = ::open (SystemPath::bytesOf (file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return {};

    int flags = 0;
    const auto read = ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close (fd);

    if (read && (flags & FS_IMMUTABLE_FL) != 0)
        return "immutable";

    if (read && (flags & FS_APPEND_FL) != 0)
        return "append-only";
   #else
    juce::ignoreUnused (file);
   #endif
    return {};
}

juce::String checkWritableTarget (const juce::File& target, bool overwrite, bool replaceReadOnly, const juce::String& what)
{
    const auto folder = target.getParentDirectory();

    if (SystemPath::toBytes (target.getFileName()).size() > maxNameBytes)
        return "file name too long (over " + juce::String ((int) maxNameBytes) + " bytes): " + quoted (target);

    if (isLinkLoop (target))
        return "a loop of symbolic links: " + quoted (target);

    if (! SystemPath::isFolder (folder))
        return SystemPath::exists (folder) ? quoted (folder) + " is not a folder"
                               : (what == "output" ? juce::String() : "the " + what + "'s ") + "output folder does not exist: " + quoted (folder);

    if (SystemPath::isFolder (target))
        return quoted (target) + " is a folder";

    // A device, FIFO or socket would be replaced by a regular file.
    if (isSpecialFile (target))
        return quoted (target) + " is not a regular file (a device, pipe or socket): give a file name";

    if (! SystemPath::hasWriteAccess (folder))
        return "cannot write to folder " + quoted (folder);

    // Neither --overwrite nor --force nor root can replace these: say why up front.
    if (const auto attribute = SystemPath::existsAsFile (target) ? lockedAttribute (target) : juce::String(); attribute.isNotEmpty())
        return quoted (target) + " is " + attribute + " (chattr +" + (attribute == "immutable" ? "i" : "a")
             + "): no one can replace it until that attribute is cleared";

    if (SystemPath::existsAsFile (target) && ! overwrite)
        return quoted (target) + " exists: give --overwrite to replace it";

    if (auto refusal = overwrite ? stickyFolderRefusal (target) : juce::String(); refusal.isNotEmpty())
        return refusal;

    // As cp does without -f: a file someone made read-only stays, unless asked.
    if (overwrite && ! replaceReadOnly && isReadOnlyFile (target))
        return quoted (target) + " is read-only: give --force with --overwrite to replace it";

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
    // A file that replaces another is its owner's alone until it takes the
    // replaced file's permissions at the commit: never readable in between
    // by someone who could not read the old one.
    struct stat existing {};
    const auto replacing = overwrite && ::stat (SystemPath::bytesOf (target).c_str(), &existing) == 0 && S_ISREG (existing.st_mode);
    const mode_t creationMode = replacing ? 0600 : 0666;

    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temp = hiddenSibling (target, suffix);
        fd = ::open (SystemPath::bytesOf (temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode);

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
        SystemPath::remove (temp);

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

juce::String PendingFile::commitAll (const std::vector<PendingFile*>& files, juce::StringArray* notes)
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
        juce::File previous; // the replaced file under a hidden name, or none
        int previousFd = -1; // holds the lock on it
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
            if (::link (SystemPath::bytesOf (f->temp).c_str(), SystemPath::toBytes (target).c_str()) == 0)
            {
                SystemPath::remove (f->temp);
            }
            else if (errno == EEXIST || SystemPath::exists (f->destination))
            {
                error = quoted (f->destination) + " exists: give --overwrite to replace it";
                break;
            }
            // File systems without hard links: a plain rename, the check just made.
            else if (::rename (SystemPath::bytesOf (f->temp).c_str(), SystemPath::toBytes (target).c_str()) != 0)
            {
                error = "cannot write " + quoted (f->destination) + ": " + systemError();
                break;
            }
        }
        else
        {
            struct stat old {};

            // Refused before anything is made: a hidden link to another
            // user's file there could not be removed again.
            if (auto refusal = stickyFolderRefusal (f->destination); refusal.isNotEmpty())
            {
                error = refusal;
                break;
            }

            if (::stat (SystemPath::toBytes (target).c_str(), &old) == 0 && S_ISREG (old.st_mode))
            {
                // The replacement is the same file to everyone who could read
                // or write it: its owner (as far as this user may set it),
                // group and mode. The mode last, as a change of owner clears set-ID bits.
                // Set-user-ID and set-group-ID bits are never carried over,
                // as cp does not; an ACL and user. attributes are, last, as
                // an ACL sets the group bits of the mode.
                const auto owner = geteuid() == 0 ? old.st_uid : static_cast<uid_t> (-1);
                const auto sameOwners = fchown (f->fd, owner, old.st_gid) == 0
                                     || fchown (f->fd, static_cast<uid_t> (-1), old.st_gid) == 0;
                [[maybe_unused]] const auto sameMode = fchmod (f->fd, old.st_mode & 0777) == 0;
                const auto missed = copyAttributes (SystemPath::toBytes (target).c_str(), f->fd);

                if (notes != nullptr)
                {
                    struct stat made {};

                    if (fstat (f->fd, &made) == 0 && made.st_uid != old.st_uid)
                        notes->add (quoted (f->destination) + " was " + userName (old.st_uid) + "'s; the new file is "
                                    + userName (made.st_uid) + "'s (only root can give a file to another user)");

                    if (! sameOwners && fstat (f->fd, &made) == 0 && made.st_gid != old.st_gid)
                        notes->add (quoted (f->destination) + " was in group " + groupName (old.st_gid) + "; the new file is in group "
                                    + groupName (made.st_gid) + " (you are not a member of " + groupName (old.st_gid) + ")");

                    if (! missed.isEmpty())
                        notes->add (quoted (f->destination) + ": the new file lacks " + missed.joinIntoString (", ")
                                    + " of the replaced one");
                }

                // Locked before its hidden name appears, so that no other
                // render's clean-up can take it for a killed render's leftover.
                step.previousFd = openToLock (SystemPath::toBytes (target).c_str());

                if (step.previousFd >= 0)
                    flock (step.previousFd, LOCK_SH | LOCK_NB);

                const auto previous = hiddenSibling (f->destination, suffix, true);

                if (::link (SystemPath::toBytes (target).c_str(), SystemPath::bytesOf (previous).c_str()) == 0)
                {
                    step.previous = previous;
                }
                // No hard links here (FAT, exFAT, many network mounts): the
                // original moves aside instead, and comes back on a failure.
                else if ((errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK)
                         && ::rename (SystemPath::toBytes (target).c_str(), SystemPath::bytesOf (previous).c_str()) == 0)
                {
                    step.previous = previous;
                }
                else
                {
                    error = "cannot keep " + quoted (f->destination) + " while replacing it: " + systemError();

                    if (step.previousFd >= 0)
                        ::close (step.previousFd);

                    break;
                }
            }

            if (::rename (SystemPath::bytesOf (f->temp).c_str(), SystemPath::toBytes (target).c_str()) != 0)
            {
                error = "cannot write " + quoted (f->destination) + ": " + systemError();

                // Back under its name if it was moved aside; a hard link just goes.
                if (step.previous != juce::File() && ! SystemPath::exists (f->destination))
                    ::rename (SystemPath::bytesOf (step.previous).c_str(), SystemPath::toBytes (target).c_str());
                else if (step.previous != juce::File())
                    SystemPath::remove (step.previous);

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
                ::rename (SystemPath::bytesOf (it->previous).c_str(), SystemPath::toBytes (target).c_str());
            else
                ::unlink (SystemPath::toBytes (target).c_str());
        }
    }
    else
    {
        for (auto& step : done)
            if (step.previous != juce::File())
                SystemPath::remove (step.previous);
    }

    for (auto& step : done)
        if (step.previousFd >= 0)
            ::close (step.previousFd);

    return error;
   #endif
}

bool isTemporaryName (const juce::String& fileName)
{
    const juce::String end (PendingFile::suffix);

    if (! fileName.startsWithChar ('.') || ! fileName.endsWith (end))
        return false;

    // ".NAME.XXXXXXXX" before the suffix, NAME not empty.
    const auto stem = fileName.substring (1, fileName.length() - end.length());
    const auto dot = stem.lastIndexOfChar ('.');
    const auto tag = stem.substring (dot + 1);
    return dot >= 1 && tag.length() == 8 && tag.containsOnly ("0123456789abcdef");
}

juce::Array<juce::File> removeStaleTemporaries (const juce::File& folder, juce::Array<juce::File>* putBack)
{
    juce::Array<juce::File> removed, restored;
   #if JUCE_WINDOWS
    juce::ignoreUnused (folder);
   #else
    const auto now = juce::Time::getCurrentTime();

    // Listed by their bytes: a leftover's name need not be UTF-8.
    for (const auto& file : SystemPath::listFolder (folder))
    {
        // Only names of our exact shape: a user's ".notes.tavik-partial" is theirs.
        if (! isTemporaryName (file.getFileName()))
            continue;

        const auto path = file.getFullPathName();
        const auto bytes = SystemPath::toBytes (path);
        struct stat info {};

        // Only plain files owned by this user.
        if (lstat (bytes.c_str(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != geteuid())
            continue;

        const auto fd = openToLock (bytes.c_str());

        if (fd < 0)
            continue;

        // A live render holds the lock. One that was created an instant ago
        // may not hold it yet: leave it.
        const auto fresh = info.st_size == 0 && now.toMilliseconds() - SystemPath::modificationTime (file).toMilliseconds() < 5000;

        if (! fresh && flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            // An original set aside (where there are no hard links) by a render
            // killed before its replacement came in may be the only copy: back under its name.
            const auto fileName = file.getFileName();
            const auto suffixLength = juce::String (PendingFile::suffix).length();
            const auto original = folder.getChildFile (fileName.substring (1, fileName.length() - suffixLength - 9));
            const auto isOriginal = fileName[fileName.length() - suffixLength - 8] >= '8';
            struct stat there {};

            if (isOriginal && ::lstat (SystemPath::bytesOf (original).c_str(), &there) != 0 && errno == ENOENT)
            {
                // link() never replaces: a file that appears meanwhile stays, and so does this one.
                if (::link (bytes.c_str(), SystemPath::bytesOf (original).c_str()) == 0)
                {
                    ::unlink (bytes.c_str());
                    restored.add (original);
                }
                else if ((errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK)
                         && renameWithoutReplacing (path, original.getFullPathName()))
                {
                    restored.add (original);
                }
            }
            else if (! isOriginal || ::lstat (SystemPath::bytesOf (original).c_str(), &there) == 0)
            {
                if (::unlink (bytes.c_str()) == 0)
                    removed.add (file);
            }
        }

        ::close (fd);
    }
   #endif

    if (putBack != nullptr)
        *putBack = restored;

    return removed;
}
