/*
 * Tests where FileUtils puts the application's data and how it sorts files into job types. The
 * folder tests run inside a TempHome, whose dataHome() is the root that the expected paths are
 * built on.
 */
#include "TempHome.h"

#include "model/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(FileUtils, TheDataFolderAndItsSubfoldersAreMadeInOneGoAndFoundAgain)
{
    TempHome home;
    const QString data = home.dataHome() + "/Quillmark/data";
    // Nothing exists yet, so the single call below has to create all the levels, parents included.
    ASSERT_FALSE(QFileInfo::exists(home.dataHome() + "/Quillmark"));
    Result<QString> audio = FileUtils::appSupportSubdirectory("audio");
    ASSERT_TRUE(audio.ok());
    EXPECT_EQ(audio.value(), data + "/audio");
    EXPECT_TRUE(QFileInfo(data + "/audio").isDir());
    // Asking again for a folder that already exists succeeds with the same path.
    EXPECT_EQ(FileUtils::appSupportSubdirectory("audio").value(), audio.value());
    EXPECT_EQ(FileUtils::appSupportDirectory().value(), data);
    EXPECT_EQ(FileUtils::applicationSupportDirectory().value(), home.dataHome());
}

TEST(FileUtils, AFolderThatCannotBeMadeGivesTheFileSystemsError)
{
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.dataHome() + "/Quillmark/data"));
    // A plain file takes the place of the folder, so creating the folder has to fail. Its parent
    // is made first because opening a file for writing does not create folders.
    QFile blocker(home.dataHome() + "/Quillmark/data/audio");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    Result<QString> audio = FileUtils::appSupportSubdirectory("audio");
    ASSERT_FALSE(audio.ok());
    EXPECT_EQ(audio.error().domain, "FileSystem");
    EXPECT_TRUE(audio.error().description.contains(home.dataHome() + "/Quillmark/data/audio"));
}

TEST(FileUtils, JobTypeComesFromTheFileNameAlone)
{
    // The extension decides, in either case: "A.WAV" is audio. A name without an extension, such
    // as README, is unknown.
    const std::pair<const char*, JobType> cases[] = {
        {"/m/a.mp3", JobType::audio},  {"/m/a.m4a", JobType::audio},    {"/m/a.wav", JobType::audio},
        {"/m/A.WAV", JobType::audio},  {"/m/a.mp4", JobType::video},    {"/m/a.mov", JobType::video},
        {"/m/a.mkv", JobType::video},  {"/m/notes.txt", JobType::unknown}, {"/m/README", JobType::unknown},
        {"/m/a.pdf", JobType::unknown},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(FileUtils::jobTypeForFile(QUrl::fromLocalFile(path)), type) << path;
}
