#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <optional>

class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1 that serves files from a table of paths, one request per connection.
// A route may announce a Content-Length larger than its body, to cut a transfer short, or stall: keep the
// connection open after the body, sending more only when the test says so. Unknown paths get 404.
class ModelFileServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        std::optional<qint64> announcedLength;
        bool stall = false;
    };

    ModelFileServer();

    void serve(const QString& path, Response response) { m_routes.insert(path, std::move(response)); }
    QUrl baseUrl() const;
    int requestCount() const { return m_requestCount; }
    // Sends bytes on every stalled connection that is still open.
    void sendToStalled(const QByteArray& bytes);
    // How many stalled connections the client has not closed yet.
    int openStalledCount() const;

private:
    void accept();
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    int m_requestCount = 0;
    QList<QPointer<QTcpSocket>> m_stalled;
};
