#pragma once

#include "model/SecretStore.h"

#include <QJsonObject>

// Secrets in a JSON file of mode 0600, for machines where no Secret Service answers.
class SecretFileStore : public SecretStore {
public:
    explicit SecretFileStore(QString path);

    Result<std::optional<QString>> read(const QString& recordId) override;
    Status store(const QString& recordId, const QString& secret) override;
    Status remove(const QString& recordId) override;
    std::optional<QString> fileHolding(const QString& recordId) const override;
    // Marks the record's secret removed, for a secret another store may still hold; store() and remove()
    // drop the mark.
    Status markRemoved(const QString& recordId);
    // The records marked removed.
    Result<QStringList> markedRemoved() const;

private:
    Result<QJsonObject> load() const;
    Status write(const QJsonObject& secrets) const;

    QString m_path;
};
