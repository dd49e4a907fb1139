/*
 * Checks how a bundle identifier is matched to a desktop entry, and that entry to an icon file.
 * The tests write real files below XDG_DATA_HOME, which must therefore point to a folder of the
 * test run. Both tests share that folder, so what one leaves behind is visible to the other.
 */
#include "TestFiles.h"

#include "platform/InstalledApplications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(InstalledApplicationsTest, AnEntryInTheUsersDataFolderCounts)
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Asked before the entry exists, so that the later true can only come from the file written
    // below.
    EXPECT_FALSE(InstalledApplications::isAppInstalled("com.microsoft.teams2"));
    QFile entry(folder + "/teams-for-linux.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Teams\nExec=teams-for-linux\n");
    // Closing flushes the buffered bytes, so the lookup reads the whole entry.
    entry.close();
    EXPECT_TRUE(InstalledApplications::isAppInstalled("com.microsoft.teams2"));
    EXPECT_TRUE(InstalledApplications::isAppInstalled("com.microsoft.teams"));
    EXPECT_FALSE(InstalledApplications::isAppInstalled("us.zoom.xos"));
    EXPECT_FALSE(InstalledApplications::isAppInstalled("com.example.unknown"));
}

// The entry's Icon key names a theme icon (scalable first, then the largest size, in the user's folder
// before the system's) or a file; only the main group counts.
TEST(InstalledApplicationsTest, TheIconComesFromTheEntryAndTheIconTheme)
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString system = data + "/../system";
    // Replaces the system data folders with one of the test's own, so icons installed on the
    // machine cannot be found.
    qputenv("XDG_DATA_DIRS", system.toUtf8());
    const QString entry = data + "/applications/Zoom.desktop";
    struct Case {
        const char* entryText;
        QStringList iconFiles;
        QString expected;
    };
    // In the first case 256x256 stands between smaller sizes, so neither the first nor the last
    // file written wins by chance. An empty expected path means that no icon may be found.
    const Case cases[] = {
        {"[Desktop Entry]\nName=Zoom\nIcon=zoom-client\n",
         {"icons/hicolor/48x48/apps/zoom-client.png", "icons/hicolor/256x256/apps/zoom-client.png",
          "icons/hicolor/32x32/apps/zoom-client.png"},
         "icons/hicolor/256x256/apps/zoom-client.png"},
        {"[Desktop Entry]\nIcon=zoom-client\n",
         {"icons/hicolor/512x512/apps/zoom-client.png", "icons/hicolor/scalable/apps/zoom-client.svg"},
         "icons/hicolor/scalable/apps/zoom-client.svg"},
        {"[Desktop Entry]\nIcon=zoom-client\n", {"pixmaps/zoom-client.png"}, "pixmaps/zoom-client.png"},
        {"[Desktop Action New]\nIcon=zoom-client\n[Desktop Entry]\nName=Zoom\n",
         {"icons/hicolor/48x48/apps/zoom-client.png"}, ""},
        {"[Desktop Entry]\nIcon=missing\n", {"icons/hicolor/48x48/apps/zoom-client.png"}, ""},
    };
    for (const Case& c : cases) {
        // Icons of the case before would spoil the next one: the scalable icon of the second case
        // would win over the pixmap of the third.
        QDir(data + "/icons").removeRecursively();
        QDir(data + "/pixmaps").removeRecursively();
        writeTestFile(entry, c.entryText);
        for (const QString& icon : c.iconFiles)
            writeTestFile(data + "/" + icon);
        const std::optional<QString> found = InstalledApplications::appIconForBundleID("us.zoom.xos");
        EXPECT_EQ(found.value_or(QString()), c.expected.isEmpty() ? QString() : data + "/" + c.expected) << c.entryText;
    }

    // A system theme icon is found when the user has none; an absolute Icon path is taken as it is.
    QDir(data + "/icons").removeRecursively();
    QDir(data + "/pixmaps").removeRecursively();
    writeTestFile(entry, "[Desktop Entry]\nIcon=zoom-client\n");
    writeTestFile(system + "/icons/hicolor/64x64/apps/zoom-client.png");
    EXPECT_EQ(InstalledApplications::appIconForBundleID("us.zoom.xos"), system + "/icons/hicolor/64x64/apps/zoom-client.png");
    writeTestFile(entry, ("[Desktop Entry]\nIcon=" + system + "/logo.png\n").toUtf8());
    // The entry names a file that does not exist yet, which counts as no icon. Once the file is
    // written, the same entry yields its path.
    EXPECT_EQ(InstalledApplications::appIconForBundleID("us.zoom.xos"), std::nullopt);
    writeTestFile(system + "/logo.png");
    EXPECT_EQ(InstalledApplications::appIconForBundleID("us.zoom.xos"), system + "/logo.png");
    // The entry the first test writes for this identifier has no Icon key, so the result is the
    // same whether or not it is there.
    EXPECT_EQ(InstalledApplications::appIconForBundleID("com.microsoft.teams"), std::nullopt);
    // A leftover entry would make the first test find this application installed if it ran later.
    QFile::remove(entry);
    qunsetenv("XDG_DATA_DIRS");
}

} // namespace
