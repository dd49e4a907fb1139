#include "model/PlatformNames.h"

#include <gtest/gtest.h>

TEST(PlatformNamesTest, NamesThisSystemsPlacesInTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Open Folder in Finder", "Open Folder in File Manager"},
        {"Please enable microphone access in System Settings.", "Please enable microphone access in Settings."},
        {"You may need to restart Terminal or Quillmark for PATH changes to take effect.",
            "You may need to restart a terminal or Quillmark for PATH changes to take effect."},
        {"Apple Speech Recognition requires macOS 26.0 or later.", "Apple Speech Recognition requires this system."},
        {"This feature requires macOS 26 Tahoe or later with Apple Intelligence enabled.",
            "This feature requires this system with on-device model enabled."},
        {"Apple Intelligence requires macOS 26.0 or later.", "No on-device language model is available on this system."},
        {"Apple Intelligence error: busy", "On-device model error: busy"},
        {"Failed to parse JSON response from Apple Intelligence.", "Failed to parse JSON response from the on-device model."},
        {"Apple Translation only works on macOS Sequoia.", "Apple Translation only works on this system."},
        {"Terminals and Finders stay", "Terminals and Finders stay"},
        {"Nothing to replace", "Nothing to replace"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PlatformNames::forThisSystem(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST(PlatformNamesTest, RewordsAStandaloneNameOnlyWhenItIsTheWholeText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Apple", "On-device"},
        {"apple", "apple"},
        {"Apple model", "Apple model"},
        {"Apple ", "Apple "},
        {"", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(PlatformNames::nameForThisSystem(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}
