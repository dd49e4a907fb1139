#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AIChatVM;
class OnDeviceLanguageModel;
class TranscribeJob;

// Chat with the on-device model: each question opens a fresh session whose instructions carry the
// whole transcript and the conversation so far.
class AppleIntelligenceServiceVM : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool)>;

    AppleIntelligenceServiceVM(TranscribeJob* job, AIChatVM* chat, std::shared_ptr<OnDeviceLanguageModel> model,
                               QObject* parent = nullptr);

    // Every history entry as "User: " or "Assistant: ", its content and a line feed.
    QString conversationHistoryText() const;
    // The document prompt, the whole transcript, the conversation heading and the conversation.
    QString buildConversationInstructions() const;

    // Reports true once the answer is in the chat's responseText and history, false otherwise.
    void sendChatRequest(const QString& text, Completion done);

private:
    QPointer<TranscribeJob> m_job;
    QPointer<AIChatVM> m_chat;
    std::shared_ptr<OnDeviceLanguageModel> m_model;
};
