#pragma once

#include "app/LaunchRequest.h"
#include "model/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Reads what one connection to the instance socket says, as its bytes arrive: each byte is looked at once, so
// a long line costs no more than its length, and a line or request past its cap is refused before it is whole.
class LaunchRequestReader {
public:
    // No file line comes near it: a path is at most 4096 bytes, three times that percent-encoded.
    static constexpr qsizetype maxLineBytes = 64 * 1024;
    // Room for tens of thousands of files in one launch.
    static constexpr qsizetype maxRequestBytes = 16 * 1024 * 1024;

    struct Handlers {
        std::function<void(const LaunchRequest&)> launched;
        std::function<void(const QString& jobId)> jobStored;
    };

    explicit LaunchRequestReader(Handlers handlers) : m_handlers(std::move(handlers)) {}

    // Takes the next bytes, calling the handlers for each whole message. An error once a line or a request
    // passed its cap: the connection is then to be closed.
    Status feed(QByteArrayView bytes);

private:
    void readLine(const QByteArray& line);

    Handlers m_handlers;
    QByteArray m_line;
    LaunchRequest m_request;
    qsizetype m_requestBytes = 0;
};
