#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <optional>

class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1 that serves files from a table of paths, one request per connection.
// A route may announce a Content-Length larger than its body, to cut a transfer short. Unknown paths get 404.
class ModelFileServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        std::optional<qint64> announcedLength;
    };

    ModelFileServer();

    void serve(const QString& path, Response response) { m_routes.insert(path, std::move(response)); }
    QUrl baseUrl() const;
    int requestCount() const { return m_requestCount; }

private:
    void accept();
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    int m_requestCount = 0;
};
