/*
 * Checks the life of a download's own folder on a real file system: making it, keeping or
 * discarding it, and sweeping up what an ended process left behind. The sweep test arranges one
 * folder per case, lets go of those whose process is meant to have ended, records the contents,
 * sweeps once and compares. Objects that stand for running downloads have to stay alive until the
 * sweep is over, since their lock is what protects the folder.
 */
#include "pipeline/DownloadFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Succeeds only when the whole content was accepted; a short write counts as a failure.
bool write(const QString& path, const QByteArray& bytes = "bytes")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and system entries are included so that dot files and broken links show up too. A
// comparison of two listings would miss their loss otherwise.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// A later start removes only the marked folders of downloads whose process ended; a download still running,
// one handed to a job and every folder of the user's stay as they are.
TEST(DownloadFolderTest, ASweepRemovesOnlyUnfinishedDownloadsNoProcessHolds)
{
    QTemporaryDir save;
    // This file lies beside the temporary folder, not in it, so QTemporaryDir won't clean it up
    // and the test removes it at the end. Using the temporary folder's unique name keeps parallel
    // runs apart.
    const QString outside = save.path() + "/../outside-" + QFileInfo(save.path()).fileName() + ".mp4";
    ASSERT_TRUE(write(outside));
    struct Case {
        const char* name;
        // Makes the folder; what it returns stays alive over the sweep.
        std::function<std::optional<DownloadFolder>(const QString& save)> arrange;
        const char* folder;
        // Its process ended without deciding: the lock is let go, the mark stays.
        bool ended;
        bool removed;
    };
    // Builds the arrange step for a real download: it makes the folder, fills it with three kinds
    // of partial files, lets the case change it through then, and moves the folder object out so
    // that the caller decides how long it lives.
    const auto download = [](const char* name, std::function<void(DownloadFolder&)> then) {
        return [name, then](const QString& save) -> std::optional<DownloadFolder> {
            Result<DownloadFolder> made = DownloadFolder::make(save, name);
            if (!made)
                return std::nullopt;
            DownloadFolder folder = std::move(made).value();
            write(folder.path() + "/Talk.mp4.part");
            write(folder.path() + "/Talk.mp4.ytdl");
            write(folder.path() + "/Talk.f137.mp4.part-Frag3");
            then(folder);
            return std::optional<DownloadFolder>(std::move(folder));
        };
    };
    const Case cases[] = {
        {"left by a process that ended", download("1001", [](DownloadFolder&) {}), "1001", true, true},
        {"still being written", download("1002", [](DownloadFolder&) {}), "1002", false, false},
        {"handed to a job", download("1003", [](DownloadFolder& folder) { folder.keep(); }), "1003", true, false},
        {"with a link to a file elsewhere",
         download("1004", [&outside](DownloadFolder& folder) { QFile::link(outside, folder.path() + "/Talk.mp4"); }), "1004", true, true},
        {"the user's, named like a download",
         [](const QString& save) {
             // Partial files alone must not condemn a folder: this one has a .part file and a name
             // like a download's, but no mark.
             QDir().mkpath(save + "/1005");
             write(save + "/1005/Holiday.mp4");
             write(save + "/1005/Holiday.mp4.part");
             return std::nullopt;
         },
         "1005", false, false},
        {"the user's, with a mark that is a link",
         [](const QString& save) {
             QDir().mkpath(save + "/1006");
             write(save + "/1006/Holiday.mp4");
             // The mark's name exists here, but as a link to the user's own file, and that must
             // not count as a mark.
             QFile::link(save + "/1006/Holiday.mp4", save + "/1006/" + DownloadFolder::markName);
             return std::nullopt;
         },
         "1006", false, false},
    };
    std::vector<std::optional<DownloadFolder>> alive;
    for (const Case& c : cases) {
        std::optional<DownloadFolder> folder = c.arrange(save.path());
        // Destroying the object stands in for the end of the process. Folder 1002 skips this and
        // lives on in the vector; without that it would be let go at the end of this loop pass and
        // swept as well.
        if (c.ended)
            folder.reset();
        alive.push_back(std::move(folder));
    }
    QMap<QString, QStringList> before;
    // Taken after all folders are arranged and before the sweep, so a folder that stays is
    // compared entry by entry, mark included.
    for (const Case& c : cases)
        before.insert(c.folder, entries(save.path() + "/" + c.folder));

    const int removed = DownloadFolder::sweep(save.path());

    // The two are 1001 and 1004, the cases marked as removed.
    EXPECT_EQ(removed, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = save.path() + "/" + c.folder;
        if (c.removed)
            EXPECT_FALSE(QFileInfo::exists(folder)) << entries(folder).join(' ').toStdString();
        else
            EXPECT_EQ(entries(folder), before.value(c.folder));
    }
    // Folder 1004 held a link to this file. Its removal must delete the link and leave the target
    // alone.
    EXPECT_TRUE(QFileInfo(outside).isFile());
    QFile::remove(outside);
}

TEST(DownloadFolderTest, EachDownloadGetsAFolderOfItsOwnAndDiscardLeavesNothing)
{
    QTemporaryDir save;
    Result<DownloadFolder> first = DownloadFolder::make(save.path(), "1700000000000");
    // The same name a second time must not share or replace the first folder; it gets the suffix
    // -2.
    Result<DownloadFolder> second = DownloadFolder::make(save.path(), "1700000000000");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.value().path(), save.path() + "/1700000000000");
    EXPECT_EQ(second.value().path(), save.path() + "/1700000000000-2");
    ASSERT_TRUE(write(second.value().path() + "/Talk.m4a"));
    ASSERT_TRUE(write(first.value().path() + "/Talk.mp4.part"));

    second.value().keep();
    first.value().discard();

    EXPECT_EQ(entries(save.path()), QStringList{"1700000000000-2"});
    // The listing shows hidden entries, so after keep() nothing but the media file may remain,
    // neither mark nor lock.
    EXPECT_EQ(entries(save.path() + "/1700000000000-2"), QStringList{"Talk.m4a"});
    // The save folder itself is not created on demand: a missing parent is an error that names the
    // full path.
    const Result<DownloadFolder> refused = DownloadFolder::make(save.path() + "/missing", "1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description,
              "Could not make the download folder " + save.path() + "/missing/1: No such file or directory");
}
