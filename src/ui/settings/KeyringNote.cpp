/*
 * Runs the keyring line with two one-shot tasks, one that brings up the waiting text and one that
 * gives up. waitForAnswer() starts them, answered() cancels what is left of them and records where
 * the secret is, and follow() drives both from a ModelContext. A task id is reset when its task
 * runs, so a set id means a task still to come.
 */
#include "ui/settings/KeyringNote.h"

#include "model/ModelContext.h"

#include <utility>

KeyringNote::KeyringNote(Scheduler& scheduler, QObject* parent) : QObject(parent), m_scheduler(scheduler) {}

KeyringNote::~KeyringNote()
{
    // Both tasks capture this object and must not run after it is gone.
    stopWaiting();
}

void KeyringNote::waitForAnswer(std::function<void()> giveUp)
{
    // The give-up task stands for the whole wait, as the patience task is already reset once the
    // waiting text shows.
    if (m_giveUpTask)
        return;
    m_patienceTask = m_scheduler.schedule(patience, [this] {
        m_patienceTask.reset();
        m_waiting = true;
        emit textChanged();
    });
    m_giveUpTask = m_scheduler.schedule(keyringWait, [this, giveUp = std::move(giveUp)] {
        // Reset before the call, so that giveUp may lead to answered() or to a new wait without
        // meeting the id of the task now running.
        m_giveUpTask.reset();
        giveUp();
    });
}

void KeyringNote::answered(const std::optional<QString>& file, bool removalPending)
{
    // The text is compared across the whole change, so a quick answer that leaves it empty emits
    // nothing.
    const QString before = text();
    stopWaiting();
    m_file = file;
    m_removalPending = removalPending;
    if (text() != before)
        emit textChanged();
}

void KeyringNote::follow(ModelContext& context, std::function<QStringList()> recordIds)
{
    const auto update = [this, &context, recordIds = std::move(recordIds)] {
        if (context.secretWorkPending()) {
            // The task holds a reference to the context, which has to outlive the wait.
            waitForAnswer([&context] { context.giveUpOnKeyring(); });
        } else {
            const QStringList ids = recordIds();
            answered(context.secretFile(ids), context.secretRemovalPending(ids));
        }
    };
    connect(&context, &ModelContext::secretWorkPendingChanged, this, update);
    context.requestSecrets();
    // Run once by hand, since the signal reports only later changes.
    update();
}

QString KeyringNote::text() const
{
    if (m_file)
        return QStringLiteral("The keyring did not store the key; it is kept in a file only you can read: ") + *m_file;
    if (m_removalPending)
        return QStringLiteral("The keyring did not remove the cleared key; it is not used, and is removed from the "
                              "keyring once the keyring answers");
    if (m_waiting)
        return QStringLiteral("Waiting for the keyring…");
    return {};
}

void KeyringNote::stopWaiting()
{
    for (std::optional<Scheduler::TaskId>* task : {&m_patienceTask, &m_giveUpTask})
        if (*task)
            m_scheduler.cancel(*std::exchange(*task, std::nullopt));
    m_waiting = false;
}
