#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// An HTTP/1.1 server on 127.0.0.1 that records each request and answers it from a handler, one request
// per connection. A held request gets no answer until the test lets it go.
class FakeHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit FakeHttpServer(Handler handler);

    QString baseUrl() const;
    const QList<Request>& requests() const { return m_requests; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setHoldRequests(bool hold) { m_hold = hold; }

signals:
    void requestReceived();

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer m_server;
    Handler m_handler;
    bool m_hold = false;
    QList<Request> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
