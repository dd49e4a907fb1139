#pragma once

#include "platform/PortalFileFilter.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QUrl>

class QDBusPendingCallWatcher;

// Asks the desktop's file chooser (the XDG desktop portal's FileChooser) for existing files. The call
// returns a request at once; the chooser answers on that request when the user is done. Exactly one of
// picked, cancelled or unavailable follows each openFiles: unavailable when no portal answers the call
// or the portal reports a failure, so the caller can offer a dialog of its own.
class PortalFileChooser : public QObject {
    Q_OBJECT

public:
    explicit PortalFileChooser(QDBusConnection bus, QObject* parent = nullptr);

    // parentWindow is the portal's window identifier ("x11:<hex id>"), or empty.
    void openFiles(const QString& parentWindow, const QString& title, const QList<PortalFileFilter>& filters);

signals:
    void picked(const QList<QUrl>& files);
    void cancelled();
    void unavailable(const QString& reason);

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void listenOn(const QString& requestPath);
    void stopListening();
    void onCallAnswered(QDBusPendingCallWatcher* call);

    QDBusConnection m_bus;
    QString m_requestPath;
    int m_requests = 0;
};
