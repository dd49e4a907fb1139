#include "model/LibrarySearchWorker.h"

#include "model/LibraryIndexRepair.h"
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
    if (Status failed = resumeFill())
        if (Status left = repairDamage(*failed))
            emit notice("Library search is unavailable: " + left->description);
}

// An index rebuilt or installed by another connection (a save that met damage, another process) is filled
// here, and a rebuild is told once. Only the records' own tables are read.
Status LibrarySearchWorker::resumeFill()
{
    Result<bool> rebuilt = LibraryIndexRepair::takeRebuilt(*m_database);
    if (!rebuilt)
        return rebuilt.error();
    if (rebuilt.value())
        emit notice(LibraryIndexRepair::rebuiltNotice());
    if (m_filling)
        return std::nullopt;
    Result<bool> fill = LibraryIndexSchema::needsFill(*m_database);
    if (!fill)
        return fill.error();
    if (fill.value()) {
        m_filling = true;
        QMetaObject::invokeMethod(this, &LibrarySearchWorker::fillNext, Qt::QueuedConnection);
    }
    return std::nullopt;
}

// One batch per event, so searches queued meanwhile run between batches.
void LibrarySearchWorker::fillNext()
{
    Result<double> share = LibraryIndexSchema::fillBatch(*m_database, fillBatchRows);
    if (!share) {
        m_filling = false;
        if (Status failed = repairDamage(share.error()))
            emit notice("Indexing the library failed: " + failed->description);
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
    Status failed = resumeFill();
    m_running = generation;
    if (!failed)
        failed = run(generation, query);
    if (failed && generation == m_latest) {
        failed = repairDamage(*failed);
        if (!failed)
            failed = run(generation, query);
    }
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

// Damage in the index is repaired and its fill started again; what is left to report is returned: the error
// itself when it is no damage, the damaged table when the records' own are, or why the rebuild failed.
Status LibrarySearchWorker::repairDamage(const AppError& error)
{
    if (!LibraryIndexRepair::isDamage(error))
        return error;
    if (Status failed = LibraryIndexRepair::repair(*m_database, error))
        return failed;
    return resumeFill();
}
