#pragma once

#include "model/Result.h"

#include <QObject>
#include <QString>

// The model hub token field of the Speakers page. The token is kept in the secret store (never in the
// store file or the log) and read from there off the GUI thread; the field waits until it is read.
class HubTokenSettingVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool isRead READ isRead NOTIFY tokenChanged)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)

public:
    explicit HubTokenSettingVM(QObject* parent = nullptr);

    QString token() const { return m_token; }
    // Surrounding spaces and line breaks, as a paste brings them, are dropped; a token still holding a
    // control character is refused, the note saying why, and the kept token stays.
    void setToken(const QString& token);
    bool isRead() const { return m_isRead; }
    QString explanation() const;
    // Why the token cannot be kept or read, or which variable overrides it; empty when all is well.
    QString note() const;

signals:
    void tokenChanged();
    void noteChanged();

private:
    void saved(const Status& failure);
    void setRefusal(const QString& refusal);

    QString m_token;
    bool m_isRead = false;
    QString m_saveFailure;
    QString m_refusal;
};
