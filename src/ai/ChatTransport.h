#pragma once

#include "ai/ChatHttpReply.h"
#include "ai/ChatHttpRequest.h"

#include <QObject>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Sends chat requests over HTTP(S) with certificate checks as the platform does them. Headers and
// bodies are never printed: they carry keys and transcripts.
class ChatTransport : public QObject {
    Q_OBJECT

public:
    explicit ChatTransport(QObject* parent = nullptr);

    // Why this request must not go out, or nothing when it may: a credential over plain http to
    // another machine would be readable on the way.
    static std::optional<QString> refusal(const ChatHttpRequest& request);

    // done is called once, on this thread, unless this transport is destroyed first.
    void post(const ChatHttpRequest& request, std::function<void(ChatHttpReply)> done);

private:
    QNetworkAccessManager* m_network;
};
