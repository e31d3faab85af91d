/*
 * Converts file names between the system's bytes and the framework's text, and builds file
 * queries, folder listing, reading and descriptor writing on top. Outside Windows a juce::File
 * passes through bytesOf and toBytes before a system call, and names that come back pass through
 * fromBytes, which asks utf8Length where a character ends. load reads through the stream that
 * openForReading returns. Both stream classes own their descriptor and hand their own position to
 * pread or pwrite, so the descriptor's shared offset plays no part. On Windows the framework's
 * file calls do the work and the descriptor writer refuses to write.
 */
#include "SystemPath.h"

#include <cerrno>
#include <climits>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    /** The length of the well-formed UTF-8 sequence at `p` (at most `left`
        bytes), or 0: overlong forms, surrogates and values past U+10FFFF are
        not UTF-8, so their bytes are kept one by one. */
    size_t utf8Length (const juce::uint8* p, size_t left)
    {
        // `left` must be at least 1: the lead byte is read before any length check.
        const auto b = p[0];
        size_t length = 0;
        juce::uint32 value = 0, lowest = 0;

        if (b < 0x80)
            return 1;

        // 80 to BF only continue a sequence, C0 and C1 could only begin overlong forms, and F5 and
        // up would pass U+10FFFF: length stays 0 for them.
        if (b >= 0xc2 && b <= 0xdf)
        {
            length = 2;
            value = b & 0x1fu;
            lowest = 0x80;
        }
        else if (b >= 0xe0 && b <= 0xef)
        {
            length = 3;
            value = b & 0x0fu;
            lowest = 0x800;
        }
        else if (b >= 0xf0 && b <= 0xf4)
        {
            length = 4;
            value = b & 0x07u;
            lowest = 0x10000;
        }

        // A sequence cut off by the end of the name is malformed too; this also keeps the loop
        // below within `left`.
        if (length == 0 || length > left)
            return 0;

        for (size_t i = 1; i < length; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return 0;

            // Six more bits per byte: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
            value = (value << 6) | (p[i] & 0x3fu);
        }

        // The lead byte cannot rule out everything: E0 80 80 decodes to 0, below 0x800. ED B3 A9
        // decodes to U+DCE9; accepting it would make toBytes turn three bytes of a name into the
        // single byte E9.
        return value >= lowest && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff) ? length : 0;
    }

    /** In the framework's UTF-8, a kept byte's character is ED B2 xx or ED B3 xx. */
    bool isKeptByteAt (const char* p)
    {
        // Looks at up to three bytes, so the caller checks first that they are there.
        return static_cast<juce::uint8> (p[0]) == 0xed && (static_cast<juce::uint8> (p[1]) == 0xb2 || static_cast<juce::uint8> (p[1]) == 0xb3)
            && (static_cast<juce::uint8> (p[2]) & 0xc0) == 0x80;
    }

    char keptByteAt (const char* p)
    {
        // B2 yields 80 to BF and B3 yields C0 to FF: ED B3 A9 gives (3 << 6) | 0x29 = E9.
        return static_cast<char> (((static_cast<juce::uint8> (p[1]) & 0x03) << 6) | (static_cast<juce::uint8> (p[2]) & 0x3f));
    }

   #if ! JUCE_WINDOWS
    /** Reads from a descriptor of its own at any position. */
    class DescriptorInputStream final : public juce::InputStream
    {
    public:
        // Takes over the descriptor, which the destructor closes. The size given here stays the
        // stream's length even if the file changes later.
        DescriptorInputStream (int descriptor, juce::int64 size) : fd (descriptor), total (size) {}
        ~DescriptorInputStream() override { ::close (fd); }

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            // Out-of-range positions are clamped, not refused: with a total of 100, asking for 150
            // lands on 100.
            position = juce::jlimit<juce::int64> (0, total, newPosition);
            return true;
        }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            auto* dest = static_cast<char*> (destBuffer);
            auto done = 0;

            while (done < maxBytesToRead)
            {
                // pread may deliver less than asked, so the loop carries on after the bytes
                // already received.
                const auto got = ::pread (fd, dest + done, static_cast<size_t> (maxBytesToRead - done), position);

                if (got < 0 && errno == EINTR)
                    continue;

                // End of file and a read error look alike to the caller: a count shorter than
                // requested.
                if (got <= 0)
                    break;

                done += static_cast<int> (got);
                position += got;
            }

            return done;
        }

    private:
        const int fd;
        const juce::int64 total;
        juce::int64 position = 0;
    };

    bool statOf (const juce::File& file, struct stat& info, bool followLinks = true)
    {
        const auto bytes = SystemPath::bytesOf (file);
        return (followLinks ? ::stat (bytes.c_str(), &info) : ::lstat (bytes.c_str(), &info)) == 0;
    }
   #endif
}

juce::String SystemPath::fromBytes (const char* bytes, size_t size)
{
    std::vector<juce::juce_wchar> text;
    text.reserve (size + 1);
    const auto* p = reinterpret_cast<const juce::uint8*> (bytes);

    for (size_t at = 0; at < size;)
    {
        if (const auto length = utf8Length (p + at, size - at); length > 0)
        {
            text.push_back (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (p + at)).getAndAdvance());
            at += length;
        }
        else
        {
            // utf8Length accepts all bytes below 0x80, so this one is 80 to FF and the sum stays
            // in the kept range: E9 becomes U+DCE9.
            text.push_back (static_cast<juce::juce_wchar> (0xdc00 + p[at]));
            ++at;
        }
    }

    // The string constructor reads up to a zero character, so the vector needs one.
    text.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (text.data()));
}

juce::String SystemPath::fromBytes (const char* nulTerminated)
{
    return fromBytes (nulTerminated, std::strlen (nulTerminated));
}

std::string SystemPath::toBytes (const juce::String& text)
{
    const auto* p = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    std::string bytes;
    bytes.reserve (size);

    for (size_t at = 0; at < size;)
    {
        // Stepping byte by byte cannot match inside another character: ED is no continuation byte,
        // and ED followed by B2 or B3 encodes nothing but these surrogates.
        if (at + 3 <= size && isKeptByteAt (p + at))
        {
            bytes += keptByteAt (p + at);
            at += 3;
        }
        else
        {
            bytes += p[at++];
        }
    }

    return bytes;
}

std::string SystemPath::bytesOf (const juce::File& file)
{
    return toBytes (file.getFullPathName());
}

bool SystemPath::isUtf8 (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (isKeptByte (p.getAndAdvance()))
            return false;

    return true;
}

juce::String SystemPath::shown (const juce::String& text)
{
    if (isUtf8 (text))
        return text;

    juce::String result;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Taking off 0xdc00 leaves 80 to FF, so the number has two hex digits without padding.
        if (isKeptByte (c))
            result << "\\x" << juce::String::toHexString (static_cast<int> (c - 0xdc00));
        else
            result << juce::String::charToString (c);
    }

    return result;
}

juce::File SystemPath::workingFolder()
{
   #if ! JUCE_WINDOWS
    std::vector<char> buffer (PATH_MAX + 1);

    while (::getcwd (buffer.data(), buffer.size()) == nullptr)
    {
        // ERANGE means the path did not fit, so a larger buffer may help. Other errors, or a
        // buffer already past 1 MiB, fall back to the framework's answer.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return juce::File::getCurrentWorkingDirectory();

        buffer.resize (buffer.size() * 2);
    }

    return juce::File (fromBytes (buffer.data()));
   #else
    return juce::File::getCurrentWorkingDirectory();
   #endif
}

#if ! JUCE_WINDOWS
// Follows links, so a link whose target is missing does not exist here; a stat that fails for
// another reason also gives false.
bool SystemPath::exists (const juce::File& file)
{
    struct stat info {};
    return statOf (file, info);
}

bool SystemPath::isFolder (const juce::File& file)
{
    struct stat info {};
    return statOf (file, info) && S_ISDIR (info.st_mode);
}

// Anything but a folder counts, devices and pipes included; isSpecialFile tells those apart.
bool SystemPath::existsAsFile (const juce::File& file)
{
    struct stat info {};
    return statOf (file, info) && ! S_ISDIR (info.st_mode);
}

bool SystemPath::isSymbolicLink (const juce::File& file)
{
    struct stat info {};
    // Must not follow the link: stat would describe the target, and S_ISLNK would never hold.
    return statOf (file, info, false) && S_ISLNK (info.st_mode);
}

juce::File SystemPath::linkTarget (const juce::File& file)
{
    std::vector<char> buffer (PATH_MAX + 1);
    const auto length = ::readlink (bytesOf (file).c_str(), buffer.data(), buffer.size());

    // readlink cuts a long target silently, so a completely filled buffer is treated as a failure.
    // resolveLinks stops when it gets the same file back.
    if (length <= 0 || static_cast<size_t> (length) >= buffer.size())
        return file;

    const auto target = fromBytes (buffer.data(), static_cast<size_t> (length));
    return target.startsWithChar ('/') ? juce::File (target) : file.getSiblingFile (target);
}

bool SystemPath::hasWriteAccess (const juce::File& file)
{
    return ::access (bytesOf (file).c_str(), W_OK) == 0;
}

bool SystemPath::remove (const juce::File& file)
{
    // unlink takes away a symbolic link itself, not its target.
    return ::unlink (bytesOf (file).c_str()) == 0;
}

juce::Time SystemPath::modificationTime (const juce::File& file)
{
    struct stat info {};

    if (! statOf (file, info))
        return {};

    // Whole milliseconds, the rest dropped: 5 s and 250999999 ns give 5250.
    return juce::Time (static_cast<juce::int64> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
}

std::unique_ptr<juce::InputStream> SystemPath::openForReading (const juce::File& file)
{
    const auto fd = ::open (bytesOf (file).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};

    if (fd < 0)
        return nullptr;

    // Opening a folder read-only succeeds, so it is refused here. Asking the descriptor rather
    // than the name describes the very file that was opened.
    if (::fstat (fd, &info) != 0 || S_ISDIR (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }

    // From here the stream closes the descriptor.
    return std::make_unique<DescriptorInputStream> (fd, static_cast<juce::int64> (info.st_size));
}

std::vector<juce::File> SystemPath::listFolder (const juce::File& folder)
{
    std::vector<juce::File> entries;
    auto* dir = ::opendir (bytesOf (folder).c_str());

    // A folder that cannot be opened gives the same empty list as one that holds nothing.
    if (dir == nullptr)
        return entries;

    while (const auto* entry = ::readdir (dir))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            entries.push_back (folder.getChildFile (fromBytes (entry->d_name)));

    ::closedir (dir);
    return entries;
}
#else
bool SystemPath::exists (const juce::File& file) { return file.exists(); }
bool SystemPath::isFolder (const juce::File& file) { return file.isDirectory(); }
bool SystemPath::existsAsFile (const juce::File& file) { return file.existsAsFile(); }
bool SystemPath::isSymbolicLink (const juce::File& file) { return file.isSymbolicLink(); }
juce::File SystemPath::linkTarget (const juce::File& file) { return file.getLinkedTarget(); }
bool SystemPath::hasWriteAccess (const juce::File& file) { return file.hasWriteAccess(); }
bool SystemPath::remove (const juce::File& file) { return file.deleteFile(); }
juce::Time SystemPath::modificationTime (const juce::File& file) { return file.getLastModificationTime(); }
std::unique_ptr<juce::InputStream> SystemPath::openForReading (const juce::File& file) { return file.createInputStream(); }

std::vector<juce::File> SystemPath::listFolder (const juce::File& folder)
{
    std::vector<juce::File> entries;

    // False keeps the search to this folder, without descending into subfolders.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        entries.push_back (entry.getFile());

    return entries;
}
#endif

bool SystemPath::load (const juce::File& file, juce::MemoryBlock& data)
{
    auto stream = openForReading (file);

    if (stream == nullptr)
        return false;

    // readIntoMemoryBlock appends, so old contents must go first. If the file could not be opened,
    // `data` is left untouched.
    data.reset();
    const auto total = stream->getTotalLength();
    // A short read fails: 60 bytes out of 100 give false, with those 60 left in `data`.
    return static_cast<juce::int64> (stream->readIntoMemoryBlock (data)) == total;
}

//==============================================================================
DescriptorOutputStream::DescriptorOutputStream (int descriptorToDuplicate)
{
   #if ! JUCE_WINDOWS
    // The caller keeps and closes its own descriptor. Writing starts at position 0, wherever that
    // one's offset stands.
    fd = ::fcntl (descriptorToDuplicate, F_DUPFD_CLOEXEC, 0);

    if (fd < 0)
        failure = juce::String::fromUTF8 (std::strerror (errno));
   #else
    juce::ignoreUnused (descriptorToDuplicate);
    failure = "not available on this system";
   #endif
}

DescriptorOutputStream::~DescriptorOutputStream()
{
   #if ! JUCE_WINDOWS
    if (fd >= 0)
        ::close (fd);
   #endif
}

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;

    // Nothing moves in the file; the next write uses this position.
    position = newPosition;
    return true;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    // One failure stops all later writes, even after setPosition, so error() keeps the first
    // reason.
    if (fd < 0 || failure.isNotEmpty())
        return false;

   #if ! JUCE_WINDOWS
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::pwrite (fd, bytes, numBytes, position);

        if (written < 0 && errno == EINTR)
            continue;

        // A result of 0 sets no errno, hence the text of its own; retrying it could loop forever.
        if (written <= 0)
        {
            failure = written < 0 ? juce::String::fromUTF8 (std::strerror (errno)) : juce::String ("nothing written");
            return false;
        }

        // After a partial write the rest follows on: 4 of 10 bytes taken at 100 leaves 6 to write
        // at 104.
        bytes += written;
        numBytes -= static_cast<size_t> (written);
        position += written;
    }

    return true;
   #else
    juce::ignoreUnused (data, numBytes);
    return false;
   #endif
}
