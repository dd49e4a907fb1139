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
// A route may announce a Content-Length larger than its body, to cut a transfer short, announce none, or
// stall: keep the connection open after the body, sending more only when the test says so. A 200 route
// answers "Range: bytes=N-" with 206 and the rest of its body (416 past its end) unless told to ignore
// ranges. A path may give a list of answers, one per request, the last one repeating. Unknown paths get 404.
class ModelFileServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        std::optional<qint64> announcedLength;
        bool stall = false;
        bool sized = true;
        bool ranges = true;
        QByteArray location;  // sent as the Location header when not empty
    };

    ModelFileServer();

    void serve(const QString& path, Response response) { m_routes.insert(path, {std::move(response)}); }
    void serveInTurn(const QString& path, QList<Response> responses) { m_routes.insert(path, std::move(responses)); }
    // The Range header of every request so far, empty where there was none.
    const QList<QByteArray>& ranges() const { return m_ranges; }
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
    QHash<QString, QList<Response>> m_routes;
    QList<QByteArray> m_ranges;
    int m_requestCount = 0;
    QList<QPointer<QTcpSocket>> m_stalled;
};
