#include "platform/AppIconLookup.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A recorded application's name finds the entry by its Name, else by its file name, case ignored; a name
// that finds nothing is looked up again, so an application installed later gets its icon.
TEST(AppIconLookupTest, ByDisplayNameThenFileName)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    writeTestFile(data + "/applications/org.example.Browser.desktop", "[Desktop Entry]\nName=Web Browser\nIcon=browser\n");
    writeTestFile(data + "/applications/player.desktop", "[Desktop Entry]\nName=Music\nIcon=player\n");
    writeTestFile(data + "/applications/music.desktop", "[Desktop Entry]\nName=Other\nIcon=other\n");
    for (const char* icon : {"browser", "player", "other"})
        writeTestFile(data + "/icons/hicolor/48x48/apps/" + icon + ".png");
    const auto icon = [&](const char* name) { return data + "/icons/hicolor/48x48/apps/" + name + ".png"; };

    struct Case {
        const char* name;
        QString expected;
    };
    const Case cases[] = {
        {"Web Browser", icon("browser")},
        {"web browser", icon("browser")},
        {"org.example.browser", icon("browser")},
        {"Music", icon("player")},
        {"Editor", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppIconLookup::iconForName(c.name).value_or(QString()), c.expected) << c.name;

    writeTestFile(data + "/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nIcon=editor\n");
    writeTestFile(data + "/icons/hicolor/48x48/apps/editor.png");
    EXPECT_EQ(AppIconLookup::iconForName("Editor"), icon("editor"));
}

} // namespace
