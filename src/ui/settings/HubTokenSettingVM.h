#pragma once

#include "model/Result.h"
#include "ui/settings/KeyringNote.h"

#include <QObject>
#include <QString>


// The model hub token field of the Speakers page. The token is kept in the secret store (never in the
// store file or the log) and read from there off the GUI thread. The field takes typing before the read
// is done: what is typed wins over what is read and is saved once the keyring answers.
class HubTokenSettingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool isRead READ isRead NOTIFY tokenChanged)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(KeyringNote* keyring READ keyring CONSTANT)

public:
    explicit HubTokenSettingVM(Scheduler& scheduler, QObject* parent = nullptr);

    QString token() const { return m_token; }
    // Surrounding spaces and line breaks, as a paste brings them, are dropped; a token still holding a
    // control character is refused, the note saying why, and the kept token stays.
    void setToken(const QString& token);
    bool isRead() const { return m_isRead; }
    QString explanation() const;
    // Why the token cannot be kept or read, or which variable overrides it; empty when all is well.
    QString note() const;
    KeyringNote* keyring() const { return m_keyring; }

signals:
    void tokenChanged();
    void noteChanged();

private:
    void saved(const Status& failure);
    void settleKeyringNote();
    void setRefusal(const QString& refusal);

    QString m_token;
    bool m_isRead = false;
    QString m_saveFailure;
    KeyringNote* m_keyring;
    QString m_refusal;
};
