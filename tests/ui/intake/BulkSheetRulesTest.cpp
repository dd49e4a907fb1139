/*
 * Checks the folder helpers behind the bulk sheet with no sheet or window involved: whether a
 * folder overlaps the save folder, how a file's path is shown, and which files a scan returns. The
 * first two tests compare made-up paths in tables, while the scan test builds a tree of empty
 * files under a temporary home and reads it back.
 */
#include "TextPrinters.h"
#include "TempHome.h"

#include "ui/intake/BulkMediaFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QUrl folderUrl(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

TEST(BulkMediaFolderTest, FoldersOverlappingTheSaveFolderAreRefused)
{
    struct Case {
        const char* folder;
        bool refused;
    };
    // "/a/bc" begins with the same letters as "/a/b" but is a sibling, so a bare string prefix
    // test would fail here. "/a/x/../b" has to be cleaned to "/a/b" before comparing, and "/A/b"
    // pins the comparison as case-sensitive.
    const Case cases[] = {
        {"/a/b", true}, {"/a/b/", true}, {"/a/b/c", true}, {"/a", true}, {"/a/bc", false}, {"/x", false},
        {"/a/x/../b", true}, {"/A/b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BulkMediaFolder::isSameAsSavePath(folderUrl(c.folder), folderUrl("/a/b")), c.refused) << c.folder;
    // Without a save folder there is nothing to overlap, so no folder is refused.
    EXPECT_FALSE(BulkMediaFolder::isSameAsSavePath(folderUrl("/a/b"), std::nullopt));
}

TEST(BulkMediaFolderTest, RelativeDisplayPaths)
{
    struct Case {
        const char* file;
        const char* shown;
    };
    // A file outside the folder falls back to its bare name: "/other/c.mp3" under "/m" gives
    // "c.mp3".
    const Case cases[] = {{"/m/sub/b.wav", "sub/b.wav"}, {"/m/a.mp3", "a.mp3"}, {"/other/c.mp3", "c.mp3"}};
    for (const Case& c : cases)
        EXPECT_EQ(BulkMediaFolder::relativeDisplayPath(folderUrl(c.file), folderUrl("/m")), c.shown) << c.file;
}

// A scan keeps supported media by lower-cased extension, skips hidden files and hidden folders, and sorts
// by full path code point by code point.
TEST(BulkMediaFolderTest, ScanFindsVisibleMediaInPathOrder)
{
    TempHome home;
    const QString root = home.path() + "/m";
    for (const char* name : {"Song.MP3", "clip.mov", "notes.txt", "voice.opus", ".hidden.wav", ".private/inside.mp3",
                             "sub/b.wav", "sub/deeper/file10.m4a", "sub/deeper/file2.m4a", "a.mp3", "B.flac"}) {
        const QString path = root + "/" + name;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder whose name ends in a media extension must not be listed as a file.
    ASSERT_TRUE(QDir().mkpath(root + "/folder.mp4"));

    QStringList found;
    for (const QUrl& url : BulkMediaFolder::scanFolderMediaFiles(folderUrl(root)))
        found.append(url.toLocalFile().mid(root.size() + 1));
    // Capitals sort before small letters, so "Song.MP3" precedes "a.mp3", and "file10" precedes
    // "file2" because '1' is less than '2'.
    EXPECT_EQ(found, (QStringList{"B.flac", "Song.MP3", "a.mp3", "clip.mov", "sub/b.wav", "sub/deeper/file10.m4a",
                                  "sub/deeper/file2.m4a"}));
    EXPECT_TRUE(BulkMediaFolder::scanFolderMediaFiles(folderUrl(root + "/missing")).isEmpty());
}

} // namespace
