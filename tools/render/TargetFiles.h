#pragma once

#include "SystemPath.h"

#include <juce_core/juce_core.h>

#include <vector>

// The render tool's rules for the files it reads and writes, which are all
// outside input: links are followed, nothing but a regular file is ever
// replaced, nothing that exists is replaced unless the user asks, and a
// file appears under its name only once it is complete.

/** The file a path finally names: symbolic links followed, also a dangling
    one, and ".." resolved against the real folders. */
juce::File resolveLinks (const juce::File& file);

/** True when both paths name the same file, whichever way they spell it
    (links, "..", hard links). Paths to files that do not exist yet compare
    by their resolved location. */
bool refersToSameFile (const juce::File& a, const juce::File& b);

/** True when something exists at the path that is not a regular file (after
    following links): a device, a FIFO, a socket or a folder. */
bool isSpecialFile (const juce::File& file);

/** True when following the path's links goes round in a loop. */
bool isLinkLoop (const juce::File& file);

/** Why a file could not be read as an input, or an empty string: missing, a
    link loop, a folder, a device or pipe, unreadable. `what` names it ("input"). */
juce::String checkReadableFile (const juce::File& file, const juce::String& what);

/** True when `file` exists and its mode lets no one write it (for root, which
    the permissions do not stop: no write bit at all). */
bool isReadOnlyFile (const juce::File& file);

/** Why the tool may not write `target` (already resolved by resolveLinks), or
    an empty string: its folder is missing or not writable, the name is too
    long, it is a folder or a device, it is immutable or append-only, it
    exists and `overwrite` is off, or it is read-only and `replaceReadOnly` is
    off. `what` names it where its folder is missing ("output", "saved state"). */
juce::String checkWritableTarget (const juce::File& target, bool overwrite, bool replaceReadOnly = false,
                                  const juce::String& what = "output");

/** Why `target` cannot be replaced by this user: another user's file in a
    sticky folder (as /tmp is) that this user does not own; else an empty string. */
juce::String stickyFolderRefusal (const juce::File& target);

/** "immutable" or "append-only" when the file's attributes (chattr +i, +a)
    stop anyone, root too, from replacing it; else an empty string. */
juce::String lockedAttribute (const juce::File& file);

/** A file being written beside its target under a hidden name that no audio
    glob matches (".NAME.XXXXXXXX.tavik-partial"), locked while this process
    lives so that a later run can tell it from one a killed render left.
    Removed on destruction unless committed. */
class PendingFile
{
public:
    /** Creates the temporary file beside `target`; check error(). */
    PendingFile (const juce::File& target, bool overwrite);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    /** Empty when the temporary file is open, else why it is not. */
    const juce::String& error() const noexcept { return openError; }
    const juce::File& file() const noexcept { return temp; }
    const juce::File& target() const noexcept { return destination; }

    /** A stream that writes the temporary file, by a descriptor of its own;
        check its openedOk(). */
    std::unique_ptr<DescriptorOutputStream> createOutputStream() const { return std::make_unique<DescriptorOutputStream> (fd); }

    /** Writes all of `data` and flushes it to the disk. Empty string or a one-line error. */
    juce::String write (const juce::MemoryBlock& data);
    /** Flushes what others wrote into file() to the disk and checks it all
        arrived (`expectedSize` bytes, when not negative). */
    juce::String finish (juce::int64 expectedSize = -1);

    /** Moves every file into place. A replaced file's mode (and group and
        owner, where this user may set them) passes to its replacement, and
        the file is kept under a locked hidden name until every file is in
        place (hard-linked, or renamed aside where the file system has no
        hard links). If one cannot be moved, those already moved are put back
        as they were: the targets all change, or none does. Set-ID bits are not
        carried over; the ACL and user. attributes are. What could not be kept
        (an owner or group this user may not give) goes to `notes`, one line each. */
    static juce::String commitAll (const std::vector<PendingFile*>& files, juce::StringArray* notes = nullptr);

    /** The suffix of every temporary name. */
    static constexpr const char* suffix = ".tavik-partial";

private:
    juce::File destination, temp;
    bool replace = false;
    int fd = -1;
    bool committed = false;
    juce::String openError;
};

/** True for a name of exactly the shape PendingFile gives its files:
    ".NAME.XXXXXXXX.tavik-partial", eight lower-case hex digits. */
bool isTemporaryName (const juce::String& fileName);

/** Removes from `folder` the temporary files that renders which were killed
    left behind: names of exactly our shape, plain files of this user's, whose
    lock no live process holds. Returns what it removed. An original that a
    killed render had set aside, whose name is now free, is never removed: it
    goes back under its name, and into `putBack`. */
juce::Array<juce::File> removeStaleTemporaries (const juce::File& folder, juce::Array<juce::File>* putBack = nullptr);
