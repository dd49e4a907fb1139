#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// Keeps one running instance per user. The first instance listens on a local socket; a later launch
// reaches it, asks it to show its main window and is told to exit.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket's name, one per user: in the session's runtime folder when there is one.
    static QString defaultName();

    explicit SingleInstance(const QString& name = defaultName(), QObject* parent = nullptr);

    // True when this is the first instance, which then listens; false after another instance was asked to
    // show itself. A socket left by a crashed instance is taken over.
    bool claim();

signals:
    // Another launch wants the main window.
    void activationRequested();

private:
    bool activateRunningInstance() const;
    void readRequest();

    QString m_name;
    QLocalServer m_server;
};
