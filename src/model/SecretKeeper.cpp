/*
 * Queues store calls on a one-thread pool and posts each outcome back to this object's thread as a
 * queued call. Each request is counted by begin() when it is asked and by end() after its callback
 * has run, and that count drives isBusy().
 */
#include "model/SecretKeeper.h"

#include "model/SecretStore.h"

#include <QCoreApplication>
#include <QPointer>

SecretKeeper::SecretKeeper(std::shared_ptr<SecretStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
    // With a single thread, jobs run in the order they were started, so a read sees the writes
    // asked before it.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

SecretKeeper::~SecretKeeper()
{
    m_worker.waitForDone();
}

void SecretKeeper::read(const QStringList& recordIds, std::function<void(const Secrets&)> done)
{
    begin();
    m_worker.start([store = m_store, recordIds, done = std::move(done), self = QPointer(this)] {
        Secrets secrets;
        for (const QString& id : recordIds)
            secrets.insert(id, store->read(id));
        QMetaObject::invokeMethod(self, [self, done, secrets] {
            done(secrets);
            self->end();
        }, Qt::QueuedConnection);
    });
}

void SecretKeeper::write(const QString& recordId, const QString& secret, std::function<void(const Status&)> done)
{
    begin();
    m_worker.start([store = m_store, recordId, secret, done = std::move(done), self = QPointer(this)] {
        const Status outcome = secret.isEmpty() ? store->remove(recordId) : store->store(recordId, secret);
        QMetaObject::invokeMethod(self, [self, done, outcome] {
            done(outcome);
            self->end();
        }, Qt::QueuedConnection);
    });
}

void SecretKeeper::finish()
{
    m_worker.waitForDone();
    // After the wait, outcomes are only posted; this runs those queued calls now instead of
    // leaving them to the event loop.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SecretKeeper::begin()
{
    // The signal is sent only when the count leaves or returns to zero, so two overlapping
    // requests give one signal at the start and one at the end.
    if (m_unanswered++ == 0)
        emit busyChanged();
}

void SecretKeeper::end()
{
    if (--m_unanswered == 0)
        emit busyChanged();
}
