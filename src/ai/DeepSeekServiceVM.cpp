/*
 * Sends a chat question to DeepSeek in the chat-completions format. It only assembles the request;
 * ChatExchange::run does the sending, reads the answer and updates the chat.
 */
#include "ai/DeepSeekServiceVM.h"

#include "ai/AIChatVM.h"
#include "ai/ChatExchange.h"
#include "ai/ChatReplies.h"
#include "ai/ChatRequestBody.h"
#include "model/AIServiceInstance.h"
#include "model/TranscribeJob.h"

DeepSeekServiceVM::DeepSeekServiceVM(TranscribeJob* job, AIChatVM* chat, const QString& endpoint, QObject* parent)
    : QObject(parent), m_job(job), m_chat(chat), m_endpoint(endpoint)
{
}

void DeepSeekServiceVM::sendChatRequest(const QString& text, Completion done)
{
    if (!m_chat || !m_chat->selectedInstance())
        return done(false);
    ChatHttpRequest request;
    request.url = QUrl(m_endpoint);
    request.headers = {{"Authorization", "Bearer " + m_chat->selectedInstance()->apiKey().toUtf8()},
                       {"Content-Type", "application/json"}};
    // Makes ChatTransport::refusal apply, so the key is held back from a plain http endpoint on
    // another machine.
    request.carriesCredential = true;
    request.body = ChatRequestBody::chatCompletions(*m_chat, text);
    // The transport is a member, so destroying this service drops a pending answer without calling
    // done.
    ChatExchange::run(m_transport, *m_chat, request, text, ChatReplies::choicesReader("DeepSeek"), std::move(done));
}
