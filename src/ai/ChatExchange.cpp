/*
 * Carries one chat request from the refusal check through the transport to the chat's history or
 * error message. On each path that ends here, done is called after the chat has been updated.
 */
#include "ai/ChatExchange.h"

#include "ai/AIChatVM.h"
#include "ai/ChatTransport.h"

#include <QPointer>

namespace ChatExchange {

void run(ChatTransport& transport, AIChatVM& chat, const ChatHttpRequest& request, const QString& question,
         ReplyReader readReply, std::function<void(bool)> done)
{
    // Must come before setIsLoading(true): a refused request never reaches the callback that
    // clears the flag.
    if (const std::optional<QString> refused = ChatTransport::refusal(request))
        return fail(chat, *refused, done);
    chat.setIsLoading(true);
    QPointer<AIChatVM> target(&chat);
    transport.post(request, [target, question, readReply = std::move(readReply), done](ChatHttpReply reply) {
        // The chat may be deleted while the request is under way.
        if (!target)
            return done(false);
        target->setIsLoading(false);
        if (!reply.arrived())
            return fail(*target, reply.transportError, done);
        const Result<QString> answer = readReply(reply);
        if (!answer)
            return fail(*target, answer.error().localizedDescription(), done);
        target->recordReply(question, answer.value());
        done(true);
    });
}

void fail(AIChatVM& chat, const QString& message, const std::function<void(bool)>& done)
{
    chat.setErrorMessage(message);
    done(false);
}

} // namespace ChatExchange
