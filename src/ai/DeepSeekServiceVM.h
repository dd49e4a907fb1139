#pragma once

#include "ai/ChatEndpoints.h"
#include "ai/ChatTransport.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AIChatVM;
class TranscribeJob;

// The DeepSeek chat-completions endpoint, with the key as a bearer credential.
class DeepSeekServiceVM : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool)>;

    DeepSeekServiceVM(TranscribeJob* job, AIChatVM* chat, const QString& endpoint = ChatEndpoints::deepSeekChatCompletions, QObject* parent = nullptr);

    // Reports true once the answer is in the chat's responseText and history, false otherwise.
    void sendChatRequest(const QString& text, Completion done);

private:
    QPointer<TranscribeJob> m_job;
    QPointer<AIChatVM> m_chat;
    QString m_endpoint;
    ChatTransport m_transport;
};
