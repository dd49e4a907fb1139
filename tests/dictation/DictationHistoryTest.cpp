// The recent dictations: the newest first, never more than fifty, in a file that a new process reads back.
#include "dictation/DictationHistory.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The number sets both the text and the seconds past nine, so no two records are equal. Odd
// numbers name an application and even ones leave it empty, which takes both kinds through the
// file.
DictationRecord record(int n)
{
    return {QStringLiteral("Phrase %1").arg(n), QDateTime(QDate(2026, 12, 18), QTime(9, 0).addSecs(n), Qt::UTC),
            n % 2 ? QStringLiteral("Gedit") : QString()};
}

TEST(DictationHistoryTest, TheFiftyFirstPushesOutTheOldestAndAllIsReadBack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("history.json"));
    {
        // This history goes out of scope before the file is read again, so the second one can know
        // the records from the file alone.
        DictationHistory history(path);
        // Fills the history exactly to its limit with records 1 to 50. The newest comes first, so
        // record 1 is last and is the next to go.
        for (int n = 1; n <= DictationHistory::capacity; ++n)
            history.add(record(n));
        EXPECT_EQ(history.records().size(), 50);
        EXPECT_EQ(history.records().last(), record(1));
        history.add(record(51));
        EXPECT_EQ(history.records().size(), 50);
        EXPECT_EQ(history.records().first(), record(51));
        EXPECT_EQ(history.records().last(), record(2)) << "the oldest was not the one pushed out";
        EXPECT_TRUE(history.errorMessage().isEmpty());
    }
    const DictationHistory reread(path);
    ASSERT_EQ(reread.records().size(), 50);
    EXPECT_EQ(reread.records().first(), record(51));
    EXPECT_EQ(reread.records().last(), record(2));
}

TEST(DictationHistoryTest, AFileThatCannotBeReadOrWrittenIsSaid)
{
    QTemporaryDir folder;
    const QString damaged = folder.filePath(QStringLiteral("damaged.json"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON cut off in the middle of an object, which no parser can accept.
    file.write("[{\"text\": ");
    file.close();
    const DictationHistory unreadable(damaged);
    EXPECT_TRUE(unreadable.records().isEmpty());
    // Only the start of the message is fixed; the reason that follows is free to vary.
    EXPECT_TRUE(unreadable.errorMessage().startsWith(QStringLiteral("The recent dictations could not be read: ")))
        << unreadable.errorMessage().toStdString();

    // The folder does not exist, so saving must fail, yet the record has to stay in memory.
    DictationHistory unwritable(folder.filePath(QStringLiteral("no-such-folder/history.json")));
    unwritable.add(record(1));
    EXPECT_EQ(unwritable.records(), QList<DictationRecord>{record(1)}) << "the dictation was lost with the file";
    EXPECT_TRUE(unwritable.errorMessage().startsWith(QStringLiteral("The recent dictations could not be saved: ")))
        << unwritable.errorMessage().toStdString();
}

// A link planted where the history goes is replaced, never written through to the file it leads to.
TEST(DictationHistoryTest, ALinkAtTheFileIsReplacedNotWrittenThrough)
{
    QTemporaryDir folder;
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.txt"));
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("someone else's file");
    target.close();
    const QString path = folder.filePath(QStringLiteral("history.json"));
    // The link stands at the history's own path before the history is opened, and it leads to a
    // file that already has content.
    ASSERT_TRUE(QFile::link(elsewhere, path));
    DictationHistory history(path);
    history.add(record(1));
    EXPECT_TRUE(history.errorMessage().isEmpty()) << history.errorMessage().toStdString();
    // Opened by its own name, not through the link, to show that its bytes are unchanged.
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("someone else's file"));
    // The path must now be a plain file holding the record: an untouched link or a failed save
    // would not pass both checks.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(DictationHistory(path).records(), QList<DictationRecord>{record(1)});
}

} // namespace
