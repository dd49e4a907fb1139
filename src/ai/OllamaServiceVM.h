#pragma once

#include "ai/ChatTransport.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AIChatVM;
class TranscribeJob;

// An Ollama server's chat, asked not to stream, without a credential.
class OllamaServiceVM : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool)>;

    OllamaServiceVM(TranscribeJob* job, AIChatVM* chat, QObject* parent = nullptr);

    // Reports true once the answer is in the chat's responseText and history, false otherwise.
    void sendChatRequest(const QString& text, const QString& endpoint, Completion done);

private:
    QPointer<TranscribeJob> m_job;
    QPointer<AIChatVM> m_chat;
    ChatTransport m_transport;
};
