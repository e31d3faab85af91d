#pragma once

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tipstest
{
    /** Points HOME at a fresh temporary folder for one test, so the suite settings
        file (which JUCE finds under $HOME/.config on Linux) is never the user's own. */
    class TempHome : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if (const auto* previous = std::getenv ("HOME"))
                savedHome = previous;

            // mkdtemp picks and creates the folder in one step: test processes run
            // in parallel, and two of them must never share (or race for) one home.
            auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("tavik-home-XXXXXX")
                               .getFullPathName()
                               .toStdString();
            ASSERT_NE (mkdtemp (pattern.data()), nullptr);
            home = juce::File (pattern);
            ASSERT_EQ (setenv ("HOME", home.getFullPathName().toRawUTF8(), 1), 0);
        }

        void TearDown() override
        {
            if (savedHome.has_value())
                setenv ("HOME", savedHome->c_str(), 1);
            else
                unsetenv ("HOME");

            home.deleteRecursively();
        }

        /** Where the settings file is expected inside the temporary home. */
        juce::File expectedSettingsFile() const
        {
            return home.getChildFile (".config/ostrawerk/suite-settings.txt");
        }

        /** Writes raw bytes as the settings file, creating its folder. */
        void writeSettings (const std::string& bytes) const
        {
            const auto file = expectedSettingsFile();
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        }

        /** The settings file's bytes, or an empty string when it is missing. */
        std::string settingsBytes() const
        {
            juce::MemoryBlock block;
            expectedSettingsFile().loadFileAsData (block);
            return { static_cast<const char*> (block.getData()), block.getSize() };
        }

        juce::File home;

    private:
        std::optional<std::string> savedHome;
    };
}
