// How the application picker shows a playing application: by the desktop entry that stands for it.
#include "../platform/TestFiles.h"

#include "ui/recording/AppItemIcon.h"

#include <gtest/gtest.h>

namespace {

// The entry is found by the stream's name, by the binary's, or (for an application known by its
// identifier) by the entry files that identifier stands for; the tile then shows the entry's name. An
// application with no entry keeps its own name and no icon, for which the picker draws a generic one.
TEST(AppItemIconTest, TheTileShowsTheEntrysIconAndName)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString icons = data + "/icons/hicolor/48x48/apps/";
    writeTestFile(data + "/applications/org.example.Tunes.desktop", "[Desktop Entry]\nName=Tunes Player\nIcon=tunes\n");
    writeTestFile(data + "/applications/webby.desktop", "[Desktop Entry]\nName=Webby Browser\nIcon=webby\n");
    writeTestFile(data + "/applications/zoom.desktop", "[Desktop Entry]\nName=Zoom Workplace\nIcon=zoomicon\n");
    for (const char* icon : {"tunes", "webby", "zoomicon"})
        writeTestFile(icons + icon + ".png", "png");

    struct Case {
        AppItem app;
        QString name;
        QString icon;
    };
    const Case cases[] = {
        {{.name = "tunes player", .binary = "tunes"}, "Tunes Player", icons + "tunes.png"},
        {{.name = "Webby", .binary = "webby"}, "Webby Browser", icons + "webby.png"},
        {{.bundleId = "us.zoom.xos", .name = "ZOOM VoiceEngine", .binary = "zoom.real"}, "Zoom Workplace",
         icons + "zoomicon.png"},
        {{.name = "Unlisted Player", .binary = "unlisted"}, "Unlisted Player", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppItemIcon::name(c.app), c.name) << c.app.name.toStdString();
        EXPECT_EQ(AppItemIcon::of(c.app).toLocalFile(), c.icon) << c.app.name.toStdString();
    }
}

} // namespace
