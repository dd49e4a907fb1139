#include "model/LibrarySearchWorker.h"

#include "model/Console.h"
#include "model/LibraryIndexSchema.h"
#include "model/SqliteDatabase.h"

#include <QMetaObject>

LibrarySearchWorker::LibrarySearchWorker(QString storePath) : m_storePath(std::move(storePath)) {}

LibrarySearchWorker::~LibrarySearchWorker() = default;

void LibrarySearchWorker::start()
{
    Result<std::unique_ptr<SqliteDatabase>> opened = SqliteDatabase::open(m_storePath);
    if (!opened) {
        emit notice("Library search is unavailable: " + opened.error().description);
        return;
    }
    m_database = std::move(opened.value());
    m_database->setCancellation([this] { return m_running != 0 && m_running != m_latest; });
    Result<bool> fill = LibraryIndexSchema::needsFill(*m_database);
    if (!fill) {
        rebuildIfDamaged(fill.error());
        return;
    }
    if (fill.value()) {
        m_filling = true;
        fillNext();
    }
}

// One batch per event, so searches queued meanwhile run between batches.
void LibrarySearchWorker::fillNext()
{
    Result<double> share = LibraryIndexSchema::fillBatch(*m_database, fillBatchRows);
    if (!share) {
        if (!rebuildIfDamaged(share.error())) {
            m_filling = false;
            emit notice("Indexing the library failed: " + share.error().description);
        }
        return;
    }
    emit indexProgress(share.value());
    m_filling = share.value() < 1.0;
    if (m_filling)
        QMetaObject::invokeMethod(this, &LibrarySearchWorker::fillNext, Qt::QueuedConnection);
}

// A damaged index is rebuilt and the search run again over what is indexed so far.
void LibrarySearchWorker::search(quint64 generation, const QString& typed)
{
    if (!m_database || generation != m_latest)
        return;
    const LibraryQuery query = LibraryQuery::parse(typed);
    m_running = generation;
    Status failed = run(generation, query);
    if (failed && generation == m_latest && rebuildIfDamaged(*failed))
        failed = run(generation, query);
    m_running = 0;
    if (failed && generation == m_latest)
        emit this->failed(generation, "The search could not be run: " + failed->description);
}

// The first page goes out before the matches are counted.
Status LibrarySearchWorker::run(quint64 generation, const LibraryQuery& query)
{
    LibrarySearch search(*m_database);
    Result<QList<LibrarySearch::Hit>> hits = search.firstPage(query, pageSize);
    if (!hits)
        return hits.error();
    emit firstPage(generation, hits.value());
    Result<QHash<QString, int>> perJob = search.counts(query);
    if (!perJob)
        return perJob.error();
    emit counted(generation, perJob.value());
    return std::nullopt;
}

bool LibrarySearchWorker::rebuildIfDamaged(const AppError& error)
{
    if (!LibraryIndexSchema::isDamage(error))
        return false;
    printLine("The library index is damaged (" + error.description + "); rebuilding it");
    if (Status failed = LibraryIndexSchema::reinstall(*m_database)) {
        emit notice("The library index is damaged and could not be rebuilt: " + failed->description);
        return false;
    }
    emit notice("The library index was damaged and is being rebuilt; your transcripts are unchanged.");
    if (!m_filling) {
        m_filling = true;
        QMetaObject::invokeMethod(this, &LibrarySearchWorker::fillNext, Qt::QueuedConnection);
    }
    return true;
}
