#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

// File names as the system gives them: bytes, which need not be UTF-8
// ("caf\xe9.wav" from a Latin-1 system), while the framework's strings and
// files are UTF-8. A name's text keeps each byte that is not part of UTF-8 as
// one character of its own, U+DC80 to U+DCFF (the mapping Python calls
// "surrogateescape"), so the name converts back to the very same bytes. Every
// file the tool opens, creates, renames or lists goes through the bytes here,
// never through the framework's file calls, which would take the UTF-8 of
// that text and name another file.
namespace SystemPath
{
    /** The text of a name the system gave: UTF-8 read as such, any other byte
        kept as U+DC00 + byte. */
    juce::String fromBytes (const char* bytes, size_t size);
    juce::String fromBytes (const char* nulTerminated);

    /** The bytes a name's text stands for: the inverse of fromBytes. */
    std::string toBytes (const juce::String& text);
    std::string bytesOf (const juce::File& file);

    /** False when the text holds bytes that are not UTF-8. */
    bool isUtf8 (const juce::String& text);

    /** The text with each byte that is not UTF-8 written "\xe9", as messages show it. */
    juce::String shown (const juce::String& text);

    /** True for the character that keeps such a byte. */
    constexpr bool isKeptByte (juce::juce_wchar c) noexcept { return c >= 0xdc80 && c <= 0xdcff; }

    /** The current folder, by its bytes. */
    juce::File workingFolder();

    /** As juce::File's calls of the same names, on the name's bytes. */
    bool exists (const juce::File& file);
    bool isFolder (const juce::File& file);
    bool existsAsFile (const juce::File& file);
    bool isSymbolicLink (const juce::File& file);
    /** Where a symbolic link points, relative targets taken from its folder;
        the file itself when it is no link. */
    juce::File linkTarget (const juce::File& file);
    bool hasWriteAccess (const juce::File& file);
    bool remove (const juce::File& file);
    juce::Time modificationTime (const juce::File& file);
    /** The whole file, or false. */
    bool load (const juce::File& file, juce::MemoryBlock& data);
    /** A stream reading the file, or null. */
    std::unique_ptr<juce::InputStream> openForReading (const juce::File& file);
    /** What a folder holds (files and folders), its names by their bytes. */
    std::vector<juce::File> listFolder (const juce::File& folder);
}

/** Writes to an open file descriptor of its own (a duplicate of the one
    given), unbuffered; remembers the first failure. */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptorToDuplicate);
    ~DescriptorOutputStream() override;

    /** Empty while every write arrived; else why the first did not. */
    const juce::String& error() const noexcept { return failure; }
    bool openedOk() const noexcept { return fd >= 0; }

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    int fd = -1;
    juce::int64 position = 0;
    juce::String failure;
};
