#pragma once

#include "model/Result.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class SecretStore;

// Reads and writes secrets on a thread of its own, in the order asked, and hands each outcome back on
// the thread that owns it: a Secret Service that is slow, or waits on a password prompt, never holds up
// the window.
class SecretKeeper : public QObject {
    Q_OBJECT
public:
    using Secrets = QHash<QString, Result<std::optional<QString>>>;

    explicit SecretKeeper(std::shared_ptr<SecretStore> store, QObject* parent = nullptr);
    // Waits for writes still under way, so a key typed just before quitting is kept.
    ~SecretKeeper() override;

    void read(const QStringList& recordIds, std::function<void(const Secrets&)> done);
    // An empty secret removes the record's secret.
    void write(const QString& recordId, const QString& secret, std::function<void(const Status&)> done);
    // Waits until everything asked so far is done and its outcome delivered.
    void finish();
    // Whether a read or write has not delivered its outcome yet.
    bool isBusy() const { return m_unanswered > 0; }

signals:
    void busyChanged();

private:
    void begin();
    void end();

    std::shared_ptr<SecretStore> m_store;
    QThreadPool m_worker;
    int m_unanswered = 0;
};
