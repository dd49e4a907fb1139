#include "ui/settings/KeyringNote.h"

#include "model/ModelContext.h"

#include <QPointer>

#include <utility>

KeyringNote::KeyringNote(Scheduler& scheduler, QObject* parent) : QObject(parent), m_scheduler(scheduler) {}

KeyringNote::~KeyringNote()
{
    if (m_patienceTask)
        m_scheduler.cancel(*m_patienceTask);
}

void KeyringNote::waitForAnswer()
{
    if (m_patienceTask)
        return;
    m_patienceTask = m_scheduler.schedule(patience, [this] {
        m_patienceTask.reset();
        m_waiting = true;
        emit textChanged();
    });
}

void KeyringNote::answered(const std::optional<QString>& fallbackPath)
{
    const QString before = text();
    stopWaiting();
    if (fallbackPath)
        m_fallbackPath = fallbackPath;
    if (text() != before)
        emit textChanged();
}

void KeyringNote::follow(ModelContext& context)
{
    connect(&context, &ModelContext::secretsFellBack, this, [this](const QString& path) { answered(path); });
    waitForAnswer();
    context.requestSecrets([self = QPointer(this), &context] {
        if (self)
            self->answered(context.secretFallbackPath());
    });
}

QString KeyringNote::text() const
{
    if (m_fallbackPath)
        return QStringLiteral("The keyring did not store the key; it is kept in a file only you can read: ") + *m_fallbackPath;
    if (m_waiting)
        return QStringLiteral("Waiting for the keyring…");
    return {};
}

void KeyringNote::stopWaiting()
{
    if (m_patienceTask)
        m_scheduler.cancel(*std::exchange(m_patienceTask, std::nullopt));
    m_waiting = false;
}
