#pragma once

#include "ai/ChatEndpoints.h"
#include "ai/ChatTransport.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AIChatVM;
class TranscribeJob;

// Gemini's generateContent for the instance's model, with the key in its own header.
class GoogleGeminiServiceVM : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool)>;

    GoogleGeminiServiceVM(TranscribeJob* job, AIChatVM* chat, const QString& modelsBase = ChatEndpoints::geminiModels, QObject* parent = nullptr);

    // Reports true once the answer is in the chat's responseText and history, false otherwise.
    void sendChatRequest(const QString& text, Completion done);

private:
    QPointer<TranscribeJob> m_job;
    QPointer<AIChatVM> m_chat;
    QString m_modelsBase;
    ChatTransport m_transport;
};
