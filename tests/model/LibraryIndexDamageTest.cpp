// A damaged library index never keeps the library from opening nor a save from being written: it is rebuilt
// apart from the records, and damage in the records' own tables is told as that.
#include "LibraryIndexFixture.h"

#include "IndexDamage.h"
#include "model/LibraryIndexSchema.h"
#include "model/LibrarySearchWorker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QFile>

namespace {

// A search worker on the store, with what it told.
struct Worker {
    explicit Worker(const QString& storePath) : worker(storePath)
    {
        QObject::connect(&worker, &LibrarySearchWorker::notice, [this](const QString& text) {
            notices << text;
            ++told;
        });
        QObject::connect(&worker, &LibrarySearchWorker::indexProgress, [this](double share) {
            progress = share;
            ++told;
        });
        QObject::connect(&worker, &LibrarySearchWorker::failed,
                         [this](quint64, const QString& message) { failures << message; });
        QObject::connect(&worker, &LibrarySearchWorker::counted,
                         [this](quint64, const QHash<QString, int>& perJob) { counted = perJob; });
    }

    // Runs the worker's queued steps until a round of them tells nothing: each fill step tells its progress or
    // why it stopped, so a quiet round has queued no further step. A fill that stopped short shows as one.
    bool settle()
    {
        QDeadlineTimer ceiling(hangCeiling);
        for (;;) {
            const int before = told;
            bool reached = false;
            QMetaObject::invokeMethod(&worker, [&reached] { reached = true; }, Qt::QueuedConnection);
            while (!reached && !ceiling.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (!reached)
                return false;
            if (told == before)
                return true;
        }
    }

    // The matches per job, searched once every queued step has run.
    QHash<QString, int> count(const QString& typed)
    {
        EXPECT_TRUE(settle());
        worker.supersede(++generation);
        worker.search(generation, typed);
        return counted;
    }

    LibrarySearchWorker worker;
    QStringList notices;
    QStringList failures;
    double progress = 0;
    QHash<QString, int> counted;
    quint64 generation = 0;
    int told = 0;
};

class DamagedIndex : public LibraryIndexStore, public ::testing::WithParamInterface<IndexDamage> {};

TEST_P(DamagedIndex, theStoreOpensAndSearchIsWholeAgainAfterTheRebuild)
{
    const QString jobId = transcript.job->id();
    context.reset();
    const Rows before = storeRows(*connection());
    ASSERT_FALSE(damageIndex(storePath(), GetParam()));

    context = openStore();
    ASSERT_TRUE(context);
    Worker search(storePath());
    search.worker.start();
    // Damage the opening could not see is met by the first search.
    search.count("budget");
    EXPECT_EQ(search.count("budget").value(jobId), 1);
    EXPECT_EQ(search.count("weekly").value(jobId), 1);
    EXPECT_EQ(search.notices, QStringList{kIndexRebuiltNotice});
    EXPECT_TRUE(search.failures.isEmpty()) << search.failures.join('\n').toStdString();
    EXPECT_EQ(search.progress, 1.0);
    expectInStep();
    EXPECT_EQ(storeRows(*connection()), before);
}

// Each edit is saved on its own, as the job page saves them, and then a whole job is deleted.
TEST_P(DamagedIndex, everyEditAndAJobDeletionAreSaved)
{
    const Transcript doomed = makeTranscript(*context, "Doomed call");
    for (int index = 0; index < 300; ++index)
        new TranscribeSegment(QString("budget line %1").arg(index), transcript.job, 10 + index, 11 + index, 1,
                              10 + index);
    save();
    const QString jobId = transcript.job->id();
    const QString doomedId = doomed.job->id();
    context.reset();
    ASSERT_FALSE(damageIndex(storePath(), GetParam()));

    context = openStore();
    ASSERT_TRUE(context);
    TranscribeJob* job = nullptr;
    TranscribeJob* gone = nullptr;
    for (TranscribeJob* stored : context->fetchJobs().value())
        (stored->id() == jobId ? job : gone) = stored;
    ASSERT_TRUE(job && gone && gone->id() == doomedId);
    QStringList expected;
    QStringList failures;
    for (TranscribeSegment* segment : job->orderedSegments()) {
        segment->setText("edited " + segment->text());
        expected << segment->text();
        if (Status failed = context->save())
            failures << failed->description;
    }
    context->remove(gone);
    if (Status failed = context->save())
        failures << failed->description;
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " saves failed, the first: " << failures.value(0).toStdString();
    context.reset();

    auto fresh = connection();
    QStringList stored;
    for (const QStringList& row : rows(*fresh, QString("SELECT s.text FROM TranscribeSegment s JOIN TranscribeJob j "
                                                       "ON j.pk = s.job WHERE j.id = '%1' ORDER BY s.position")
                                                   .arg(jobId),
                                       1))
        stored << row[0];
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(rows(*fresh, "SELECT title FROM TranscribeJob", 1), Rows{{"Weekly call"}});
    EXPECT_EQ(rows(*fresh, "SELECT count(*) FROM TranscribeSegment", 1), Rows{{QString::number(expected.size())}});
    Worker search(storePath());
    search.worker.start();
    EXPECT_EQ(search.count("edited").value(jobId), expected.size());
    expectInStep();
}

INSTANTIATE_TEST_SUITE_P(LibraryIndex, DamagedIndex, ::testing::ValuesIn(kIndexDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// The first byte of a table's root page says what kind of page it is; no page has kind 0.
void damageRecordTable(const QString& path, const QString& table)
{
    qint64 root = 0;
    qint64 pageSize = 0;
    {
        auto database = SqliteDatabase::open(path);
        ASSERT_TRUE(database.ok());
        ASSERT_FALSE(database.value()->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
        root = database.value()
                   ->queryText(QString("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(table))
                   .value()
                   .value_or("0")
                   .toLongLong();
        pageSize = database.value()->queryText("PRAGMA page_size").value().value_or("0").toLongLong();
    }
    ASSERT_GT(root, 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((root - 1) * pageSize));
    ASSERT_EQ(file.write(QByteArray(1, '\0')), 1);
}

TEST_F(LibraryIndexStore, damageInTheRecordsTablesIsToldAsThatAndTheIndexIsLeftAlone)
{
    context.reset();
    const Rows index = rows(*connection(), "SELECT id, hex(block) FROM SegmentSearch_data ORDER BY id", 2);
    damageRecordTable(storePath(), "TranscribeSegment");

    Worker search(storePath());
    search.worker.start();
    search.count("budget");
    for (const QString& notice : search.notices)
        EXPECT_FALSE(notice.contains("unchanged")) << notice.toStdString();
    ASSERT_EQ(search.failures.size(), 1);
    EXPECT_TRUE(search.failures[0].contains("The store itself is damaged, in its TranscribeSegment table"))
        << search.failures[0].toStdString();
    EXPECT_EQ(rows(*connection(), "SELECT id, hex(block) FROM SegmentSearch_data ORDER BY id", 2), index);
}

// Enough segments that the fill takes several batches; the index is damaged between two of them.
TEST_F(LibraryIndexStore, aFillThatMeetsDamageStartsAgainAndSearchEndsWhole)
{
    const int lines = 3 * LibrarySearchWorker::fillBatchRows;
    for (int index = 0; index < lines; ++index)
        new TranscribeSegment(QString("another budget line %1").arg(index), transcript.job, 10 + index, 11 + index,
                              1, 10 + index);
    save();
    const QString jobId = transcript.job->id();
    context.reset();
    ASSERT_FALSE(LibraryIndexSchema::reinstall(*connection()));

    Worker search(storePath());
    bool damaged = false;
    QObject::connect(&search.worker, &LibrarySearchWorker::indexProgress, [&](double share) {
        if (!damaged && share < 1.0)
            damaged = !damageIndex(storePath(), kIndexDamages[1]);
    });
    search.worker.start();
    ASSERT_TRUE(search.settle());
    EXPECT_TRUE(damaged);
    EXPECT_EQ(search.notices, QStringList{kIndexRebuiltNotice});
    EXPECT_EQ(search.progress, 1.0);
    EXPECT_EQ(search.count("budget").value(jobId), lines + 1);
    expectInStep();
}

} // namespace
