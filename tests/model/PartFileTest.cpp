#include "model/PartFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString makeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PartFile, ACopyReplacesTheDestinationWholeAndLeavesNoPart)
{
    QTemporaryDir dir;
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    const QString source = makeFile(dir.filePath("source.wav"), large);
    const QString destination = dir.filePath("audio/new/job-audio.wav");
    EXPECT_FALSE(PartFile::copy(source, destination));
    EXPECT_EQ(contentOf(destination), large);
    EXPECT_EQ(QDir(dir.filePath("audio/new")).entryList(QDir::Files), QStringList{"job-audio.wav"});

    const Status missing = PartFile::copy(dir.filePath("missing.wav"), destination);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->description.startsWith("Could not read " + dir.filePath("missing.wav")));
    EXPECT_EQ(contentOf(destination), large) << "a failed copy leaves the destination as it was";
    EXPECT_EQ(QDir(dir.filePath("audio/new")).entryList(QDir::Files), QStringList{"job-audio.wav"});
}

TEST(PartFile, APartIsInvisibleAtTheDestinationUntilCommitted)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath("job-audio.wav");
    const Result<PartFile> part = PartFile::reserve(destination);
    ASSERT_TRUE(part.ok());
    EXPECT_TRUE(part.value().path().startsWith(destination + "."));
    EXPECT_TRUE(part.value().path().endsWith(".part"));
    makeFile(part.value().path(), "samples");
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_FALSE(part.value().commit());
    EXPECT_EQ(contentOf(destination), "samples");
    EXPECT_FALSE(QFile::exists(part.value().path()));
}

TEST(PartFile, LeftoversAreRemovedAllAtOnceOrForOneDestination)
{
    QTemporaryDir dir;
    const QStringList kept{"a-audio.wav", "b-audio.wav", "notes.partial", "b-audio.wav.part.txt"};
    for (const QString& name : kept)
        makeFile(dir.filePath(name), "x");
    for (const char* name : {"a-audio.wav.Ab12Cd.part", "a-audio.wav.Zz99Yy.part", "b-audio.wav.Qq11Rr.part"})
        makeFile(dir.filePath(name), "x");

    EXPECT_EQ(PartFile::removeLeftovers(dir.path(), "a-audio.wav"), 2);
    EXPECT_TRUE(QFile::exists(dir.filePath("b-audio.wav.Qq11Rr.part")));
    EXPECT_EQ(PartFile::removeLeftovers(dir.path()), 1);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(PartFile::removeLeftovers(dir.filePath("missing")), 0);
}
