#pragma once

#include "ai/ChatTransport.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AIChatVM;
class TranscribeJob;

// A local LM Studio server: chat completions under its base address, without a credential.
class LMStudioServiceVM : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool)>;

    LMStudioServiceVM(TranscribeJob* job, AIChatVM* chat, QObject* parent = nullptr);

    // Reports true once the answer is in the chat's responseText and history, false otherwise.
    void sendChatRequest(const QString& text, const QString& baseUrl, Completion done);

private:
    QPointer<TranscribeJob> m_job;
    QPointer<AIChatVM> m_chat;
    ChatTransport m_transport;
};
