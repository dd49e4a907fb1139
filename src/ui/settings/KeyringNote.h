#pragma once

#include "model/Scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class ModelContext;

// The line beside a secret's field about the keyring: that the page is waiting for it, or that it
// refused the key and where the key is kept instead. The field itself never waits for the keyring.
class KeyringNote : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    // How long the keyring may take before the note says the page is waiting for it.
    static constexpr std::chrono::milliseconds patience{1500};

    explicit KeyringNote(Scheduler& scheduler, QObject* parent = nullptr);
    ~KeyringNote() override;

    // Starts waiting for the keyring's answer; the note speaks up after `patience` without one.
    void waitForAnswer();
    // The keyring answered; fallbackPath is the file that keeps the key when it refused.
    void answered(const std::optional<QString>& fallbackPath);
    // Reads the secrets of the context's records and follows where later ones go.
    void follow(ModelContext& context);

    QString text() const;

signals:
    void textChanged();

private:
    void stopWaiting();

    Scheduler& m_scheduler;
    std::optional<Scheduler::TaskId> m_patienceTask;
    bool m_waiting = false;
    std::optional<QString> m_fallbackPath;
};
