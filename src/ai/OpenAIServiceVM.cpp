/*
 * Sends a question to an OpenAI chat endpoint with the selected instance's API key as bearer
 * token. The address is checked first, so a refused one ends in ChatExchange::fail before the key
 * is read.
 */
#include "ai/OpenAIServiceVM.h"

#include "ai/AIChatVM.h"
#include "ai/ChatEndpoints.h"
#include "ai/ChatExchange.h"
#include "ai/ChatReplies.h"
#include "ai/ChatRequestBody.h"
#include "model/AIServiceInstance.h"
#include "model/TranscribeJob.h"

OpenAIServiceVM::OpenAIServiceVM(TranscribeJob* job, AIChatVM* chat, QObject* parent)
    : QObject(parent), m_job(job), m_chat(chat)
{
}

void OpenAIServiceVM::sendChatRequest(const QString& text, const QString& endpoint, Completion done)
{
    if (!m_chat || !m_chat->selectedInstance())
        return done(false);
    const Result<QUrl> url = ChatEndpoints::checked(endpoint);
    if (!url)
        return ChatExchange::fail(*m_chat, url.error().localizedDescription(), done);
    ChatHttpRequest request;
    request.url = url.value();
    request.headers = {{"Authorization", "Bearer " + m_chat->selectedInstance()->apiKey().toUtf8()},
                       {"Content-Type", "application/json"}};
    // Tells the transport that the headers hold the API key; keep it in step with the
    // Authorization header.
    request.carriesCredential = true;
    request.body = ChatRequestBody::chatCompletions(*m_chat, text);
    ChatExchange::run(m_transport, *m_chat, request, text, ChatReplies::choicesReader("OpenAI"), std::move(done));
}
