/*
 * Sends a question to an LM Studio server: checks the address, builds a chat-completions body and
 * gives both to ChatExchange::run with a reader for the choices format. Each early exit calls done
 * or passes it to ChatExchange::fail.
 */
#include "ai/LMStudioServiceVM.h"

#include "ai/AIChatVM.h"
#include "ai/ChatEndpoints.h"
#include "ai/ChatExchange.h"
#include "ai/ChatReplies.h"
#include "ai/ChatRequestBody.h"
#include "model/AIServiceInstance.h"
#include "model/TranscribeJob.h"

LMStudioServiceVM::LMStudioServiceVM(TranscribeJob* job, AIChatVM* chat, QObject* parent)
    : QObject(parent), m_job(job), m_chat(chat)
{
}

void LMStudioServiceVM::sendChatRequest(const QString& text, const QString& baseUrl, Completion done)
{
    // The chat pointer turns null when the chat is deleted, and then there is nowhere to show an
    // error.
    if (!m_chat)
        return done(false);
    if (!m_chat->selectedInstance())
        return ChatExchange::fail(*m_chat, "No AI instance selected", done);
    const Result<QUrl> url = ChatEndpoints::checked(baseUrl, "/v1/chat/completions");
    if (!url)
        return ChatExchange::fail(*m_chat, url.error().localizedDescription(), done);
    ChatHttpRequest request;
    request.url = url.value();
    request.headers = {{"Content-Type", "application/json"}};
    request.body = ChatRequestBody::chatCompletions(*m_chat, text);
    ChatExchange::run(m_transport, *m_chat, request, text, ChatReplies::choicesReader("LMStudio"), std::move(done));
}
