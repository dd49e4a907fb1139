#pragma once

#include "ai/ChatHttpReply.h"
#include "ai/ChatHttpRequest.h"
#include "model/Result.h"

#include <functional>

class AIChatVM;
class ChatTransport;

// The part every network sender shares: refuse an unsafe request, mark the chat loading, send, and
// turn the reply into responseText and history or into errorMessage. done gets the outcome.
namespace ChatExchange {

// Reads the reply text out of a service's answer, or says why it cannot.
using ReplyReader = std::function<Result<QString>(const ChatHttpReply&)>;

void run(ChatTransport& transport, AIChatVM& chat, const ChatHttpRequest& request, const QString& question,
         ReplyReader readReply, std::function<void(bool)> done);

// Sets errorMessage and reports false; the failure paths before anything is sent.
void fail(AIChatVM& chat, const QString& message, const std::function<void(bool)>& done);

} // namespace ChatExchange
