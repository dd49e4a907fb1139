/*
 * Drives StoreMigration on real files: default.store and its "-wal" and "-shm" companions move
 * from the data home into a subfolder, and the returned path tells which store to open. The plain
 * cases write short marker texts, run migrate() and compare the printed lines, the returned path
 * and the files left on disk. Another case moves a real database whose log still holds data. The
 * death tests go through sharedModelContainer(), which migrates, opens the store and ends the
 * program when it cannot.
 */
#include "StoreFixture.h"

#include "model/SharedModelContainer.h"
#include "model/StoreMigration.h"
#include "model/TranscribeJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The arrow is given by its code point, so the expected text does not depend on the encoding of
// this source file.
const QString kArrow = QString(" %1 ").arg(QChar(0x2192));

class LegacyStore : public StoreFixture {
protected:
    QString oldPath(const char* suffix = "") const { return home.dataHome() + "/default.store" + suffix; }
    QString newPath(const char* suffix = "") const { return home.dataHome() + "/Quillmark/default.store" + suffix; }

    // Makes the parent folders first, because QFile does not create them. A failed assertion
    // leaves only this helper; the calling test carries on with the failure recorded.
    void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A missing file and an empty one both read as empty bytes, so tests that care about absence
    // ask QFileInfo::exists instead.
    QByteArray readFile(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the migration and gives what it printed, line by line.
    QStringList migrate(const StoreMigration& migration, QString* opened = nullptr)
    {
        // GoogleTest allows one stdout capture at a time, so a caller must not have one running
        // when it calls this helper.
        testing::internal::CaptureStdout();
        const QString path = migration.migrate(home.dataHome());
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        if (opened)
            *opened = path;
        // Empty parts are dropped so that the final newline adds no entry and a silent run gives
        // an empty list.
        return printed.split('\n', Qt::SkipEmptyParts);
    }

    // For "-wal" this is "Migrated default.store-wal", the arrow, then the full new path.
    QString migrated(const char* suffix) const { return "Migrated default.store" + QString(suffix) + kArrow + newPath(suffix); }
};

using LegacyStoreDeathTest = LegacyStore;

} // namespace

TEST_F(LegacyStore, AFreshInstallationMovesAndPrintsNothing)
{
    QString opened;
    EXPECT_TRUE(migrate(StoreMigration(), &opened).isEmpty());
    EXPECT_EQ(opened, newPath());
    // The new folder is made even when there is nothing to move into it.
    EXPECT_TRUE(QFileInfo(home.dataHome() + "/Quillmark").isDir());
}

TEST_F(LegacyStore, TheStoreAndItsCompanionsMoveInOrderAsOneUnit)
{
    writeFile(oldPath(), "store");
    writeFile(oldPath("-wal"), "wal");
    writeFile(oldPath("-shm"), "shm");
    QString opened;
    // List comparison is ordered, so this fixes the sequence as well: main file, then log, then
    // shared memory.
    EXPECT_EQ(migrate(StoreMigration(), &opened), (QStringList{migrated(""), migrated("-wal"), migrated("-shm")}));
    EXPECT_EQ(opened, newPath());
    EXPECT_EQ(readFile(newPath()), "store");
    EXPECT_EQ(readFile(newPath("-wal")), "wal");
    EXPECT_EQ(readFile(newPath("-shm")), "shm");
    EXPECT_FALSE(QFileInfo::exists(oldPath()));
    EXPECT_TRUE(migrate(StoreMigration()).isEmpty()) << "a second launch moves nothing";
}

TEST_F(LegacyStore, MissingCompanionsArePassedOverInSilence)
{
    writeFile(oldPath(), "store");
    writeFile(oldPath("-wal"), "wal");
    EXPECT_EQ(migrate(StoreMigration()), (QStringList{migrated(""), migrated("-wal")}));
    EXPECT_FALSE(QFileInfo::exists(newPath("-shm")));
}

// Nothing moves when any new file exists: an old "-wal" beside a different store would corrupt it.
TEST_F(LegacyStore, AnyFileAtTheNewPlaceLeavesTheOldStoreUntouched)
{
    // Each round has its own base folder (case, case-wal, case-shm), so files left by one round
    // cannot block the next. In the last two rounds a lone companion at the new place is enough to
    // stop the move.
    for (const QString present : {"", "-wal", "-shm"}) {
        const QString base = home.path() + "/case" + present;
        writeFile(base + "/default.store", "old store");
        writeFile(base + "/default.store-wal", "old wal");
        writeFile(base + "/Quillmark/default.store" + present, "new");
        testing::internal::CaptureStdout();
        const QString opened = StoreMigration().migrate(base);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << present.toStdString();
        EXPECT_EQ(opened, base + "/Quillmark/default.store");
        EXPECT_EQ(readFile(base + "/default.store"), "old store");
        EXPECT_EQ(readFile(base + "/default.store-wal"), "old wal");
    }
}

TEST_F(LegacyStore, AFailedMoveIsUndoneAndTheStoreIsOpenedWhereTheDataStillIs)
{
    writeFile(oldPath(), "store");
    writeFile(oldPath("-wal"), "wal");
    writeFile(oldPath("-shm"), "shm");
    // Fails for the log alone and passes other renames on. The main file therefore moves first,
    // the log fails, and the main file is renamed back through this same function, since its path
    // does not end in "-wal". The undo prints nothing: only the first success and the failure
    // appear.
    const StoreMigration failingWal([](const QString& from, const QString& to) -> Status {
        if (from.endsWith("-wal"))
            return AppError{"FileSystem", 18, "Invalid cross-device link", {}};
        return StoreMigration::renameFile(from, to);
    });
    QString opened;
    EXPECT_EQ(migrate(failingWal, &opened),
              (QStringList{migrated(""), "Failed to migrate default.store-wal: Invalid cross-device link"}));
    EXPECT_EQ(opened, oldPath());
    EXPECT_EQ(readFile(oldPath()), "store");
    EXPECT_EQ(readFile(oldPath("-wal")), "wal");
    EXPECT_EQ(readFile(oldPath("-shm")), "shm");
    EXPECT_FALSE(QFileInfo::exists(newPath()));

    // With the ordinary rename, three lines show that all three files were back at the old place.
    EXPECT_EQ(migrate(StoreMigration()).size(), 3) << "the next launch tries again";
}

// A store whose last changes are still in its write-ahead log keeps them when it moves.
TEST_F(LegacyStore, AStoreWithUncheckpointedChangesOpensWithThemAfterTheMove)
{
    const QString elsewhere = home.path() + "/running.store";
    Result<std::unique_ptr<ModelContext>> running = ModelContext::open(elsewhere, secrets);
    ASSERT_TRUE(running.ok());
    running.value()->insert(new TranscribeJob(JobType::audio, "kept in the log", "", ""));
    ASSERT_FALSE(running.value()->save());
    ASSERT_GT(QFileInfo(elsewhere + "-wal").size(), 0);
    // Copied while the context is still open: when the last connection closes, SQLite normally
    // folds the log into the main file and deletes it, which would leave nothing here to test.
    for (const char* suffix : {"", "-wal", "-shm"})
        ASSERT_TRUE(QFile::copy(elsewhere + suffix, oldPath(suffix)));
    running.value().reset();

    EXPECT_EQ(migrate(StoreMigration()).size(), 3);
    Result<std::unique_ptr<ModelContext>> moved = ModelContext::open(newPath(), secrets);
    ASSERT_TRUE(moved.ok());
    Result<QList<TranscribeJob*>> jobs = moved.value()->fetchJobs();
    ASSERT_EQ(jobs.value().size(), 1);
    EXPECT_EQ(jobs.value()[0]->title(), "kept in the log");
}

// The shared container is process-wide, so each case runs in a child process of its own.
TEST_F(LegacyStoreDeathTest, TheSharedContainerMigratesOpensAndIsMadeOnce)
{
    // SQLite takes an empty file as an empty database, so there is something to migrate and it
    // still opens.
    writeFile(oldPath(), QByteArray());
    // The child can report only through its exit code and stderr. When a check fails it prints the
    // captured output there, so the failure shows what was printed. The size test comes before
    // lines[0] and lines[1] are read.
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            ModelContext& first = sharedModelContainer();
            ModelContext& second = sharedModelContainer();
            const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
            const QStringList lines = printed.split('\n', Qt::SkipEmptyParts);
            const bool ok = &first == &second && first.storePath() == newPath() && lines.size() >= 2
                            && lines[0] == QUrl::fromLocalFile(home.dataHome() + "/").toString()
                            && lines[1] == migrated("");
            std::fprintf(stderr, "%s", ok ? "made once\n" : qPrintable(printed));
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "made once");
}

TEST_F(LegacyStoreDeathTest, ASharedContainerThatCannotBeOpenedStopsTheProgram)
{
    // A folder stands where the store file belongs, so opening it as a database must fail.
    ASSERT_TRUE(QDir().mkpath(newPath()));
    EXPECT_DEATH(sharedModelContainer(), "Could not create ModelContainer: ");
}

// The user is shown why before the program stops; the fatal message itself is unchanged.
TEST_F(LegacyStoreDeathTest, AStoreThatCannotBeOpenedIsShownBeforeTheProgramStops)
{
    // These bytes lack the SQLite header, so the file can be read but is refused as a database.
    writeFile(newPath(), QByteArray(4096, 'g'));
    // The presenter is set inside the statement, so it exists only in the child process and does
    // not carry over to other tests.
    EXPECT_DEATH(
        {
            setStoreFailurePresenter([](const QString& message, const QString& storePath) {
                std::fprintf(stderr, "shown: %s in %s\n", qPrintable(message), qPrintable(storePath));
            });
            sharedModelContainer();
        },
        "shown: Could not create ModelContainer: file is not a database in [^\n]*/Quillmark/default\\.store\n"
        ".*Could not create ModelContainer: file is not a database");
}
