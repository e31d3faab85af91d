#include "RenderTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <algorithm>
 #include <cstdint>
 #include <cstdio>
 #include <ctime>
 #include <string>
 #include <sys/stat.h>
 #include <sys/time.h>
 #include <vector>

// Names that are not UTF-8 (a Latin-1 system's "café" is the bytes
// "caf\xe9") reach the very file they name in every role a name has, are
// shown escaped, and are written in the report so that their bytes come back.

using namespace RenderTestSupport;

namespace
{
    constexpr double rate = 48000.0;

    class RenderPaths : public ScratchFolder
    {
    protected:
        std::string bytesIn (const std::string& name) const { return SystemPath::bytesOf (folder) + "/" + name; }

        /** The path of `name` in the folder, by its bytes, as the tool's argument. */
        juce::String raw (const std::string& name) const { return SystemPath::fromBytes (bytesIn (name).c_str()); }

        /** The path as the tool shows it: each byte that is not UTF-8 as "\xe9". */
        juce::String shownPath (const std::string& name) const { return SystemPath::shown (raw (name)); }

        bool existsRaw (const std::string& name) const
        {
            struct stat info {};
            return ::lstat (bytesIn (name).c_str(), &info) == 0;
        }

        /** A file made under a plain name, then renamed to `name`'s bytes. */
        void placeAs (const juce::File& made, const std::string& name) const
        {
            ASSERT_EQ (::rename (SystemPath::bytesOf (made).c_str(), bytesIn (name).c_str()), 0) << name;
        }

        void writeWavAs (const std::string& name, std::uint32_t seed) const
        {
            writeWav (file ("making.wav"), TestAudio::programme (2, 4800, rate, seed), rate, 24);
            placeAs (file ("making.wav"), name);
        }

        /** Every name in the folder (and one level below), as bytes, sorted. */
        std::vector<std::string> namesByBytes() const
        {
            std::vector<std::string> names;

            for (const auto& entry : SystemPath::listFolder (folder))
            {
                names.push_back (SystemPath::toBytes (entry.getFileName()));

                for (const auto& inner : SystemPath::listFolder (entry))
                    names.push_back (SystemPath::toBytes (entry.getFileName() + "/" + inner.getFileName()));
            }

            std::sort (names.begin(), names.end());
            return names;
        }

        juce::StringArray toolArguments (const std::vector<std::string>& args) const
        {
            juce::StringArray result;

            // Options as they are; every other argument names a file in the folder.
            for (const auto& arg : args)
                result.add (arg.rfind ("--", 0) == 0 ? juce::String (arg) : raw (arg));

            return withPlugin (result);
        }

        juce::var reportAt (const std::string& name) const
        {
            juce::MemoryBlock bytes;
            EXPECT_TRUE (SystemPath::load (juce::File (raw (name)), bytes)) << name;
            // The report is UTF-8 JSON whatever the names in it.
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()));
            return juce::JSON::parse (bytes.toString());
        }

        /** A report's path object names the file: its text as shown, its bytes exactly when not UTF-8. */
        void expectNames (const juce::var& entry, const std::string& name, const char* pathField = "path") const
        {
            EXPECT_EQ (entry[pathField].toString(), shownPath (name));
            const auto bytesField = juce::String (pathField) + "Bytes";

            if (SystemPath::isUtf8 (raw (name)))
            {
                EXPECT_FALSE (entry.hasProperty (bytesField)) << name;
                return;
            }

            juce::MemoryOutputStream decoded;
            ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, entry[bytesField.toRawUTF8()].toString())) << name;
            EXPECT_EQ (std::string (static_cast<const char*> (decoded.getData()), decoded.getDataSize()), bytesIn (name));
        }
    };
}

TEST (SystemPath, everyByteStringComesBackAsItWasAndShowsItsOddBytes)
{
    struct Case
    {
        std::string bytes;
        bool utf8;
        const char* shown; // as messages show it (UTF-8)
    };

    const Case cases[] {
        { "plain.wav", true, "plain.wav" },
        { "caf\xc3\xa9.wav", true, "caf\xc3\xa9.wav" },
        { "\xf0\x9f\x8e\xb5 song.wav", true, "\xf0\x9f\x8e\xb5 song.wav" },
        { "caf\xe9.wav", false, "caf\\xe9.wav" },
        { "lat1 \xe9t\xe9", false, "lat1 \\xe9t\\xe9" },
        { "\x80lone", false, "\\x80lone" },
        { "\xff\xfe", false, "\\xff\\xfe" },
        // Not UTF-8 though shaped like it: an overlong NUL, a surrogate (the
        // very form a kept byte takes inside), past U+10FFFF, cut short at the end.
        { "\xc0\x80", false, "\\xc0\\x80" },
        { "\xed\xa0\x80", false, "\\xed\\xa0\\x80" },
        { "\xed\xb3\xa9", false, "\\xed\\xb3\\xa9" },
        { "\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80" },
        { "end\xe2\x82", false, "end\\xe2\\x82" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        const auto text = SystemPath::fromBytes (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (SystemPath::toBytes (text), c.bytes);
        EXPECT_EQ (SystemPath::isUtf8 (text), c.utf8);
        EXPECT_EQ (SystemPath::shown (text), juce::String::fromUTF8 (c.shown));
        // The framework's own UTF-8 of such a text names another file: the reason for the bytes.
        EXPECT_EQ (std::string (text.toRawUTF8()) == c.bytes, c.utf8);
    }
}

TEST_F (RenderPaths, aNameThatIsNotUtf8ReachesItsOwnFileInEveryRole)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, rate, 3), rate, 24);
    writeWavAs ("caf\xe9.wav", 3); // the same audio as in.wav
    writeWavAs ("caf\xc3\xa9.wav", 3);
    // A silent key, so a render it keys is plainly not one without it.
    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    writeWav (file ("key.wav"), silence, rate, 24);
    writeWav (file ("making.wav"), silence, rate, 24);
    placeAs (file ("making.wav"), "k\xe9y.wav");
    ASSERT_EQ (runTool (withPlugin ({ path ("in.wav"), path ("reference.wav") }), folder).exitCode, 0);
    ASSERT_EQ (runTool (withPlugin ({ "--set", "threshold=-40", "--key", path ("key.wav"), path ("in.wav"), path ("keyed-reference.wav") }),
                        folder).exitCode, 0);
    ASSERT_EQ (runTool (withPlugin ({ "--set", "threshold=-40", path ("in.wav"), path ("unkeyed.wav") }), folder).exitCode, 0);

    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> made; // by their bytes; nothing else may appear
        std::string shown;             // a name the output or the error shows, escaped
    };

    const Case cases[] {
        { "output", { "in.wav", "out \xe9t\xe9.wav" }, 0, { "out \xe9t\xe9.wav" }, "out \xe9t\xe9.wav" },
        { "input", { "caf\xe9.wav", "from-latin1.wav" }, 0, { "from-latin1.wav" }, "caf\xe9.wav" },
        { "key, saved state and plot", { "--set=threshold=-40", "--key", "k\xe9y.wav", "--save-state", "st\xe9.tavik", "--plot", "pl\xe9.png", "in.wav", "keyed.wav" },
          0, { "keyed.wav", "pl\xe9.png", "st\xe9.tavik" }, "k\xe9y.wav" },
        { "loaded state", { "--load-state", "st\xe9.tavik", "in.wav", "restored.wav" }, 0, { "restored.wav" }, "st\xe9.tavik" },
        { "replaced", { "--overwrite", "caf\xe9.wav", "out \xe9t\xe9.wav" }, 0, {}, "out \xe9t\xe9.wav" },
        { "missing", { "gone\xe9.wav", "never.wav" }, 1, {}, "gone\xe9.wav" },
        { "in the way", { "in.wav", "caf\xe9.wav" }, 1, {}, "caf\xe9.wav" },
        // A UTF-8 name stays as it was.
        { "UTF-8", { "caf\xc3\xa9.wav", "caf\xc3\xa9-out.wav" }, 0, { "caf\xc3\xa9-out.wav" }, "caf\xc3\xa9.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto expected = namesByBytes();
        expected.insert (expected.end(), c.made.begin(), c.made.end());
        std::sort (expected.begin(), expected.end());

        const auto result = runTool (toolArguments (c.args), folder);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ (namesByBytes(), expected);
        EXPECT_TRUE ((result.out + result.err).contains (shownPath (c.shown))) << shownPath (c.shown) << "\n" << result.out << result.err;

        if (c.exitCode != 0)
        {
            EXPECT_EQ (result.errLines().size(), 1) << result.err;
        }
    }

    // What was read is the file named: the Latin-1 name holds in.wav's audio, and
    // the replaced output is a render of it too.
    const auto reference = readAudio (file ("reference.wav")).buffer;
    EXPECT_EQ (maxDifference (readAudio (file ("from-latin1.wav")).buffer, reference), 0.0f);
    placeAs (juce::File (raw ("out \xe9t\xe9.wav")), "replaced.wav");
    EXPECT_EQ (maxDifference (readAudio (file ("replaced.wav")).buffer, reference), 0.0f);
    // The key read is the one named: as its copy under a UTF-8 name keys the render.
    EXPECT_EQ (maxDifference (readAudio (file ("keyed.wav")).buffer, readAudio (file ("keyed-reference.wav")).buffer), 0.0f);
    ASSERT_GT (maxDifference (readAudio (file ("unkeyed.wav")).buffer, readAudio (file ("keyed-reference.wav")).buffer), 1.0e-4f);
}

TEST_F (RenderPaths, theReportWritesSuchANamesBytesBesideItsText)
{
    writeWavAs ("caf\xe9.wav", 3);
    writeWavAs ("k\xe9y.wav", 5);
    ASSERT_EQ (runTool (withPlugin ({ "--save-state", raw ("st\xe9.tavik"), raw ("caf\xe9.wav"), path ("first.wav") }), folder).exitCode, 0);

    const auto rendered = runTool (toolArguments ({ "--report", "r\xe9.json", "--key", "k\xe9y.wav", "--load-state", "st\xe9.tavik",
                                                    "caf\xe9.wav", "o\xe9.wav" }), folder);
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    const auto entry = reportAt ("r\xe9.json")["files"][0];
    expectNames (entry["input"], "caf\xe9.wav");
    expectNames (entry["output"], "o\xe9.wav");
    expectNames (entry["key"], "k\xe9y.wav");
    expectNames (entry, "st\xe9.tavik", "loadedState");

    // A UTF-8 name has no bytes beside it.
    ASSERT_EQ (runTool (toolArguments ({ "--overwrite", "--report", "r\xe9.json", "caf\xe9.wav", "plain.wav" }), folder).exitCode, 0);
    expectNames (reportAt ("r\xe9.json")["files"][0]["output"], "plain.wav");

    // A failed render's entry names its files the same way, and its error as the terminal shows it.
    const auto failed = runTool (toolArguments ({ "--overwrite", "--report", "r\xe9.json", "gone\xe9.wav", "o2\xe9.wav" }), folder);
    EXPECT_EQ (failed.exitCode, 1);
    const auto failedEntry = reportAt ("r\xe9.json")["files"][0];
    EXPECT_EQ (failedEntry["status"].toString(), "failed");
    expectNames (failedEntry["input"], "gone\xe9.wav");
    expectNames (failedEntry["output"], "o2\xe9.wav");
    EXPECT_EQ (failedEntry["error"].toString(), "input not found: '" + shownPath ("gone\xe9.wav") + "'");
}

TEST_F (RenderPaths, aBatchRendersSuchNamesIntoSuchAFolder)
{
    ASSERT_EQ (::mkdir (bytesIn ("in\xe9").c_str(), 0755), 0);
    ASSERT_EQ (::mkdir (bytesIn ("out\xe9").c_str(), 0755), 0);
    writeWavAs ("in\xe9/lat1 \xe9t\xe9.wav", 3);
    writeWavAs ("in\xe9/plain.wav", 5);

    const auto result = runTool (toolArguments ({ "--report", "out\xe9/r.json", "--out-dir", "out\xe9",
                                                  "in\xe9/lat1 \xe9t\xe9.wav", "in\xe9/plain.wav" }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.out.contains ("lat1 \\xe9t\\xe9.wav")) << result.out;

    for (const auto* name : { "out\xe9/lat1 \xe9t\xe9.wav", "out\xe9/plain.wav", "out\xe9/r.json" })
        EXPECT_TRUE (existsRaw (name)) << name;

    const auto files = reportAt ("out\xe9/r.json")["files"];
    ASSERT_EQ (files.size(), 2);
    expectNames (files[0]["input"], "in\xe9/lat1 \xe9t\xe9.wav");
    expectNames (files[0]["output"], "out\xe9/lat1 \xe9t\xe9.wav");
    expectNames (files[1]["output"], "out\xe9/plain.wav");
}

TEST_F (RenderPaths, anOriginalSetAsideUnderSuchANameGoesBack)
{
    writeWav (file ("in.wav"), TestAudio::programme (2, 4800, rate, 3), rate, 24);
    // A render killed between its two renames where there are no hard links.
    file ("making.txt").replaceWithText ("the only copy");
    placeAs (file ("making.txt"), ".caf\xe9.wav.8abc1234.tavik-partial");
    const struct timeval minuteAgo[2] { { time (nullptr) - 60, 0 }, { time (nullptr) - 60, 0 } };
    ASSERT_EQ (::utimes (bytesIn (".caf\xe9.wav.8abc1234.tavik-partial").c_str(), minuteAgo), 0);

    const auto result = runTool (withPlugin ({ path ("in.wav"), path ("new.wav") }), folder);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    ASSERT_EQ (result.errLines().size(), 1) << result.err;
    EXPECT_TRUE (result.err.contains ("put '" + shownPath ("caf\xe9.wav") + "' back under its name")) << result.err;

    juce::MemoryBlock kept;
    ASSERT_TRUE (SystemPath::load (juce::File (raw ("caf\xe9.wav")), kept));
    EXPECT_EQ (kept.toString(), "the only copy");
    EXPECT_FALSE (existsRaw (".caf\xe9.wav.8abc1234.tavik-partial"));
}
#endif
