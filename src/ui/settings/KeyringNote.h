#pragma once

#include "model/Scheduler.h"
#include "model/SecretStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ModelContext;

// The line beside a secret's field about the keyring: that the page is waiting for it, the file that
// holds the key in its place, or that the keyring did not remove a cleared key. The field itself never waits for the keyring, and a key waits for it at
// most `keyringWait` before it goes to that file.
class KeyringNote : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    // How long the keyring may take before the note says the page is waiting for it.
    static constexpr std::chrono::milliseconds patience{1500};
    // How long the keyring may take before the key goes to the file and the keyring is not asked again
    // this run.
    static constexpr std::chrono::milliseconds keyringWait = SecretStore::keyringWait;

    explicit KeyringNote(Scheduler& scheduler, QObject* parent = nullptr);
    ~KeyringNote() override;

    // Starts waiting for the keyring's answer, unless already waiting: the note speaks up after
    // `patience`, and giveUp runs after `keyringWait` without one.
    void waitForAnswer(std::function<void()> giveUp);
    // The keyring answered, or the file took the key; file is the one that holds the key, when one does;
    // removalPending, that a cleared key may still be in the keyring.
    void answered(const std::optional<QString>& file, bool removalPending);
    // Reads the secrets of the context's records and follows where the secrets of recordIds() go.
    void follow(ModelContext& context, std::function<QStringList()> recordIds);

    QString text() const;

signals:
    void textChanged();

private:
    void stopWaiting();

    Scheduler& m_scheduler;
    std::optional<Scheduler::TaskId> m_patienceTask;
    std::optional<Scheduler::TaskId> m_giveUpTask;
    bool m_waiting = false;
    std::optional<QString> m_file;
    bool m_removalPending = false;
};
