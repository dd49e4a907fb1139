#include "platform/InstalledApplications.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(InstalledApplicationsTest, AnEntryInTheUsersDataFolderCounts)
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(InstalledApplications::isAppInstalled("com.microsoft.teams2"));
    QFile entry(folder + "/teams-for-linux.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Teams\nExec=teams-for-linux\n");
    entry.close();
    EXPECT_TRUE(InstalledApplications::isAppInstalled("com.microsoft.teams2"));
    EXPECT_TRUE(InstalledApplications::isAppInstalled("com.microsoft.teams"));
    EXPECT_FALSE(InstalledApplications::isAppInstalled("us.zoom.xos"));
    EXPECT_FALSE(InstalledApplications::isAppInstalled("com.example.unknown"));
}

} // namespace
