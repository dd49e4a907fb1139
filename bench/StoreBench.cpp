// Times reopening a large store and loading the job list, newest first, as the application does at start-up.
// The store (10,000 jobs x 200 segments x 10 words) is made once and kept under the build folder, so later
// runs go straight to the timing. Usage: store_bench [Google Benchmark flags]; pin to one core with taskset.
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SqliteDatabase.h"
#include "model/TranscribeJob.h"
#include "model/UuidText.h"

#include "StoreBenchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kJobs = 10'000;
constexpr int kSegmentsPerJob = 200;
constexpr int kWordsPerSegment = 10;

const QString kFolder = QStringLiteral(SCRIVORA_BENCH_DATA_DIR);
const QString kStorePath = kFolder + "/store-10000x200x10.store";

std::shared_ptr<SecretStore> secrets()
{
    static const auto store = std::make_shared<SecretFileStore>(kFolder + "/secrets.json");
    return store;
}

// Segment and word ids are numbered rather than random: it makes the store in minutes instead of
// hours and changes nothing that start-up reads.
QString numberedId(qint64 number)
{
    return QString("00000000-0000-4000-8000-%1").arg(number, 12, 10, QChar('0'));
}

// Writes the rows straight through SQL: the context's own objects for 22 million rows would not fit in memory.
class RowFiller {
public:
    explicit RowFiller(SqliteDatabase& database) : m_database(database) {}

    Status fill()
    {
        if (Status failed = m_database.execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                                               "PRAGMA cache_size = -1000000; BEGIN"))
            return failed;
        for (qint64 job = 1; job <= kJobs; ++job)
            if (Status failed = insertJob(job))
                return failed;
        return m_database.execute("COMMIT; PRAGMA journal_mode = WAL");
    }

private:
    Status run(const QString& sql, const QVariantList& values)
    {
        return StoreBenchSupport::run(m_database, sql, values);
    }

    Status insertJob(qint64 job)
    {
        const qint64 created = 1'600'000'000'000 + job * 60'000;
        const QString title = QString("Recording %1.m4a").arg(job);
        if (Status failed = run("INSERT INTO TranscribeJob (pk, id, type, processMode, jobStatus, title, urlStr,"
                                " displayMode, fontSize, showTimestamps, translateEngine, showTranslate,"
                                " showVideoSubtitle, autoScroll, dateCreated, dateUpdated, showSpeakers,"
                                " showMilliseconds, showFavOnly, notes, duration) VALUES (?, ?, 'audio', 'segments',"
                                " 'completed', ?, ?, 'segments', 14, 1, 'apple', 0, 1, 1, ?, ?, 0, 0, 0, '', 600)",
                                {job, newUuidText(), title, "/home/user/Recordings/" + title, created, created}))
            return failed;
        for (int position = 0; position < kSegmentsPerJob; ++position)
            if (Status failed = insertSegment(job, position))
                return failed;
        return std::nullopt;
    }

    Status insertSegment(qint64 job, int position)
    {
        const qint64 segment = ++m_lastSegment;
        const double start = position * 3.0;
        if (Status failed = run("INSERT INTO TranscribeSegment (pk, id, job, position, text, start, \"end\", duration,"
                                " favorite, originalText) VALUES (?, ?, ?, ?, ?, ?, ?, 3.0, 0, ?)",
                                {segment, numberedId(segment), job, position, kText, start, start + 3.0, kText}))
            return failed;
        const QStringList words = kText.split(' ');
        for (int index = 0; index < kWordsPerSegment; ++index) {
            const qint64 word = ++m_lastWord;
            const double wordStart = start + index * 0.3;
            if (Status failed = run("INSERT INTO TranscribeWord (pk, id, segment, word, start, \"end\", probability,"
                                    " position) VALUES (?, ?, ?, ?, ?, ?, 0.9, ?)",
                                    {word, numberedId(word), segment, " " + words[index], wordStart, wordStart + 0.3,
                                     index}))
                return failed;
        }
        return std::nullopt;
    }

    inline static const QString kText = "the quick brown fox jumps over the lazy dog again";
    SqliteDatabase& m_database;
    qint64 m_lastSegment = 0;
    qint64 m_lastWord = 0;
};

// Builds the store under a temporary name and renames it when complete, so an interrupted run
// never leaves a half-made store to be timed.
bool ensureStore()
{
    if (QFileInfo::exists(kStorePath))
        return true;
    QDir().mkpath(kFolder);
    const QString building = kStorePath + ".building";
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(building + suffix);
    std::fprintf(stderr, "Making %s once; this takes a few minutes...\n", qPrintable(kStorePath));
    {
        auto created = ModelContext::open(building, secrets());
        if (!created) {
            std::fprintf(stderr, "%s\n", qPrintable(created.error().description));
            return false;
        }
    }
    {
        auto database = SqliteDatabase::open(building);
        Status failed = database ? RowFiller(*database.value()).fill() : Status(database.error());
        if (failed) {
            std::fprintf(stderr, "%s\n", qPrintable(failed->description));
            return false;
        }
    }
    return QFile::rename(building, kStorePath);
}

void reopenAndLoadJobList(benchmark::State& state)
{
    if (!ensureStore()) {
        state.SkipWithError("the store could not be made");
        return;
    }
    for (auto _ : state) {
        auto context = ModelContext::open(kStorePath, secrets());
        if (!context) {
            state.SkipWithError(qPrintable(context.error().description));
            return;
        }
        Result<QList<TranscribeJob*>> jobs = context.value()->fetchJobs();
        if (!jobs || jobs.value().size() != kJobs || jobs.value().first()->title() != "Recording 10000.m4a") {
            state.SkipWithError("the job list is not the stored one, newest first");
            return;
        }
        benchmark::DoNotOptimize(jobs.value().data());
        state.PauseTiming();
        context.value().reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(reopenAndLoadJobList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
