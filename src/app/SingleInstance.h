#pragma once

#include "app/LaunchRequest.h"
#include "model/Result.h"

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

class LaunchRequestReader;
class QLocalSocket;

// Keeps one running instance per user. The first instance listens on a local socket; a later launch
// reaches it, hands over what it was asked to do and is told to exit.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket's name, one per user: in the session's runtime folder when there is one, else in the
    // user's private folder "scrivora-UID" in the temporary folder. An error when that folder is not private.
    static Result<QString> defaultName();

    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first instance, which then listens; false after the running instance was
    // handed the request. A socket left by a crashed instance is taken over.
    bool claim(const LaunchRequest& request = {});

signals:
    // Another launch wants the main window, and whatever else its request holds.
    void launched(const LaunchRequest& request);
    // Another program of ours (the command line) stored this job in the app's store.
    void jobStored(const QString& jobId);

private:
    bool handToRunningInstance(const LaunchRequest& request) const;
    void readRequest();
    void drain(QLocalSocket* client);

    QString m_name;
    // Before the server: the server deletes its sockets as it goes, and each takes its entry out of here.
    QHash<QLocalSocket*, std::shared_ptr<LaunchRequestReader>> m_readers;
    QLocalServer m_server;
};
