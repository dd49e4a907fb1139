#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QUrl>

// A small HTTP/1.1 server on 127.0.0.1 for tests: answers GET requests from a table of paths.
// Unknown paths get 404. Each connection serves one request and is closed.
class LocalHttpServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    LocalHttpServer();

    void serve(const QString& path, Response response) { m_routes.insert(path, std::move(response)); }
    QUrl url(const QString& path) const;
    int requestCount() const { return m_requestCount; }

private:
    void accept();
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    int m_requestCount = 0;
};
