/*
 * Turns a chat question into one call on the on-device model and writes the outcome back to the
 * chat. sendChatRequest checks the chat and the model first, since building the instructions
 * dereferences the chat unguarded. The answer then goes through recordReply, and a failure goes to
 * the chat's error message.
 */
#include "ai/AppleIntelligenceServiceVM.h"

#include "ai/AIChatVM.h"
#include "ai/ChatRequestBody.h"
#include "ai/OnDeviceLanguageModel.h"
#include "model/PlatformNames.h"
#include "model/TranscribeJob.h"

AppleIntelligenceServiceVM::AppleIntelligenceServiceVM(TranscribeJob* job, AIChatVM* chat,
                                                       std::shared_ptr<OnDeviceLanguageModel> model, QObject* parent)
    : QObject(parent), m_job(job), m_chat(chat), m_model(std::move(model))
{
}

QString AppleIntelligenceServiceVM::conversationHistoryText() const
{
    QString text;
    for (const ChatHistoryEntry& entry : m_chat->history()) {
        // An entry without a role counts as the user's, while a role other than "user" is labelled
        // "Assistant: ".
        const QString role = entry.value("role", "user");
        text += (role == "user" ? "User: " : "Assistant: ") + entry.value("content") + '\n';
    }
    return text;
}

QString AppleIntelligenceServiceVM::buildConversationInstructions() const
{
    return ChatRequestBody::documentPrompt() + m_chat->transcriptText() + "\n\nConversation so far:\n"
        + conversationHistoryText();
}

void AppleIntelligenceServiceVM::sendChatRequest(const QString& text, Completion done)
{
    if (!m_chat || !m_chat->selectedInstance())
        return done(false);
    if (!m_model->isSupported()) {
        m_chat->setErrorMessage(PlatformNames::forThisSystem("Apple Intelligence requires macOS 26.0 or later."));
        return done(false);
    }
    // The callback captures this guarded pointer and not the service, so it can run after either
    // is gone; a deleted chat just yields false.
    QPointer<AIChatVM> chat = m_chat;
    m_model->respond(buildConversationInstructions(), text, 0.7, [chat, text, done](Result<QString> reply) {
        if (!chat)
            return done(false);
        if (!reply) {
            chat->setErrorMessage(PlatformNames::forThisSystem("Apple Intelligence error: ")
                                  + reply.error().localizedDescription());
            return done(false);
        }
        chat->recordReply(text, reply.value());
        done(true);
    });
}
