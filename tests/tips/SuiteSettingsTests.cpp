#include "tips/SuiteSettings.h"
#include "tips/TempHome.h"

#include <chrono>
#include <future>
#include <string>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    using SuiteSettings = tipstest::TempHome;

    /** "tooltips=es" as UTF-16 little-endian with its byte-order mark. */
    std::string utf16WithBom (const std::string& ascii)
    {
        std::string bytes { "\xff\xfe" };

        for (const auto c : ascii)
        {
            bytes += c;
            bytes += '\0';
        }

        return bytes;
    }

    struct ReadCase
    {
        const char* what;
        std::string content;
        int expectedLanguage;
    };
}

TEST_F (SuiteSettings, LivesInTheMakersFolderOfTheApplicationDataFolder)
{
    EXPECT_EQ (getSuiteSettingsFile(), expectedSettingsFile());
    EXPECT_EQ (getSuiteSettingsFile().getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

TEST_F (SuiteSettings, WithoutAFileTheLanguageIsEnglish)
{
    EXPECT_EQ (loadTipLanguage(), 0);
}

TEST_F (SuiteSettings, ReadsSpanishOnlyFromTheExactLowerCaseSequence)
{
    const ReadCase cases[] = {
        { "english line", "tooltips=en\r\n", 0 },
        { "spanish line", "tooltips=es\r\n", 1 },
        { "capitals", "TOOLTIPS=ES\r\n", 0 },
        { "empty file", "", 0 },
        { "other keys only", "theme=dark\nscale=2\n", 0 },
        { "inside a longer key", "oldtooltips=espresso\n", 1 },
        { "both lines", "tooltips=en\ntooltips=es\n", 1 },
        { "among other lines", "theme=dark\r\ntooltips=es\r\nscale=2\r\n", 1 },
        { "utf-16 with byte-order mark", utf16WithBom ("tooltips=es\r\n"), 1 },
        { "utf-16 english", utf16WithBom ("tooltips=en\r\n"), 0 },
    };

    for (const auto& c : cases)
    {
        writeSettings (c.content);
        EXPECT_EQ (loadTipLanguage(), c.expectedLanguage) << c.what;
    }
}

TEST_F (SuiteSettings, AFolderInPlaceOfTheFileReadsAsEnglishAndSurvivesAWrite)
{
    ASSERT_TRUE (expectedSettingsFile().createDirectory().wasOk());
    ASSERT_TRUE (expectedSettingsFile().getChildFile ("tooltips=es").create().wasOk());

    EXPECT_EQ (loadTipLanguage(), 0);

    saveTipLanguage (1);
    EXPECT_TRUE (expectedSettingsFile().isDirectory());
    EXPECT_EQ (loadTipLanguage(), 0);
}

TEST_F (SuiteSettings, AFileInPlaceOfTheFolderReadsAsEnglishAndSurvivesAWrite)
{
    const auto folder = expectedSettingsFile().getParentDirectory();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (folder.replaceWithText ("tooltips=es"));

    EXPECT_EQ (loadTipLanguage(), 0);

    saveTipLanguage (1);
    EXPECT_TRUE (folder.existsAsFile());
    EXPECT_EQ (folder.loadFileAsString(), "tooltips=es");
}

TEST_F (SuiteSettings, WritesOneLineWithCrLfAndCreatesTheFolder)
{
    const std::pair<int, std::string> cases[] = {
        { 1, "tooltips=es\r\n" },
        { 0, "tooltips=en\r\n" },
        { 7, "tooltips=en\r\n" },
        { -1, "tooltips=en\r\n" },
    };

    for (const auto& [language, expected] : cases)
    {
        home.getChildFile (".config").deleteRecursively();

        saveTipLanguage (language);

        EXPECT_EQ (settingsBytes(), expected) << "language " << language;
        EXPECT_EQ (settingsBytes().size(), 13u);
    }
}

TEST_F (SuiteSettings, AWriteReplacesEverythingElseInTheFile)
{
    writeSettings ("theme=dark\r\ntooltips=en\r\nscale=2\r\n");

    saveTipLanguage (1);

    EXPECT_EQ (settingsBytes(), "tooltips=es\r\n");
    EXPECT_EQ (expectedSettingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (SuiteSettings, OnlyASmallFileIsRead)
{
    // The line at the end of a padded file: read up to 4 KiB, ignored beyond.
    const auto padded = [] (size_t size)
    {
        const std::string line = "tooltips=es\r\n";
        return std::string (size - line.size(), '#') + line;
    };

    writeSettings (padded (4096));
    EXPECT_EQ (loadTipLanguage(), 1);

    writeSettings (padded (4097));
    EXPECT_EQ (loadTipLanguage(), 0);
}

#if ! JUCE_WINDOWS
TEST_F (SuiteSettings, AFifoInPlaceOfTheFileReadsAsEnglishWithoutWaiting)
{
    const auto path = expectedSettingsFile();
    ASSERT_TRUE (path.getParentDirectory().createDirectory().wasOk());
    ASSERT_EQ (mkfifo (path.getFullPathName().toRawUTF8(), 0600), 0);

    // A writer that has said "tooltips=es" and keeps the pipe open: reading the
    // pipe would wait for it to close.
    const auto writer = open (path.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
    ASSERT_GE (writer, 0);
    ASSERT_EQ (write (writer, "tooltips=es\r\n", 13), 13);

    auto result = std::async (std::launch::async, [] { return loadTipLanguage(); });
    const auto finishedAlone = result.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    close (writer);

    EXPECT_TRUE (finishedAlone);
    EXPECT_EQ (result.get(), 0);
}
#endif
