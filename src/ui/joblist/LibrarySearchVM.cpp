/*
 * Runs the transcript search on a worker thread and feeds its answers to the result model. setText
 * raises a generation number and sends it with the text; the answers bring the number back, and
 * those with another number are dropped. Searches are queued to the worker's thread, while
 * supersede is called directly from this one.
 */
#include "ui/joblist/LibrarySearchVM.h"

#include "model/LibrarySearchWorker.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobListVM.h"

#include <limits>

LibrarySearchVM::LibrarySearchVM(const QString& storePath, TranscribeJobListVM& jobs, QObject* parent)
    : QObject(parent), m_jobs(jobs), m_worker(new LibrarySearchWorker(storePath))
{
    m_thread.setObjectName("Library search");
    m_worker->moveToThread(&m_thread);
    // The worker has no parent, since moveToThread refuses an object that has one, so the end of
    // its thread is what deletes it.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &LibrarySearchWorker::firstPage, this, &LibrarySearchVM::showPage);
    connect(m_worker, &LibrarySearchWorker::counted, this, &LibrarySearchVM::showCounts);
    connect(m_worker, &LibrarySearchWorker::failed, this, &LibrarySearchVM::showFailure);
    connect(m_worker, &LibrarySearchWorker::indexProgress, this, [this](double share) {
        m_indexProgress = share;
        emit indexChanged();
    });
    connect(m_worker, &LibrarySearchWorker::notice, this, [this](const QString& message) {
        m_notice = message;
        emit indexChanged();
    });
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, &LibrarySearchWorker::start, Qt::QueuedConnection);
}

LibrarySearchVM::~LibrarySearchVM()
{
    // The highest number outranks any generation handed out. The thread must then have ended
    // before m_thread is destroyed, as destroying a running QThread aborts the program.
    m_worker->supersede(std::numeric_limits<quint64>::max());
    m_thread.quit();
    m_thread.wait();
}

void LibrarySearchVM::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    // Raised before the test for empty text, so that clearing the field also makes answers still
    // on their way stale.
    m_worker->supersede(++m_generation);
    if (text.trimmed().isEmpty()) {
        m_results.clear();
        setStatus({});
        return;
    }
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, generation = m_generation, text] { worker->search(generation, text); },
        Qt::QueuedConnection);
}

QObject* LibrarySearchVM::jobAt(int row) const
{
    return m_results.jobAt(row);
}

void LibrarySearchVM::showPage(quint64 generation, const QList<LibrarySearch::Hit>& hits)
{
    if (generation != m_generation)
        return;
    QHash<QString, TranscribeJob*> jobs;
    for (TranscribeJob* job : m_jobs.jobs())
        jobs.insert(job->id(), job);
    m_results.show(hits, jobs);
    setStatus(m_results.rowCount() > 0 ? QString() : QStringLiteral("No matches in transcripts"));
}

void LibrarySearchVM::showCounts(quint64 generation, const QHash<QString, int>& perJob)
{
    if (generation == m_generation)
        m_results.setCounts(perJob);
}

void LibrarySearchVM::showFailure(quint64 generation, const QString& message)
{
    if (generation != m_generation)
        return;
    m_results.clear();
    setStatus(message);
}

// resultsChanged also notifies hasResults, so callers change m_results first and then call this,
// even if the status text stays the same.
void LibrarySearchVM::setStatus(const QString& text)
{
    m_statusText = text;
    emit resultsChanged();
}
