#pragma once

#include "ai/ChatEndpoints.h"
#include "ai/ChatTransport.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AIChatVM;

// The app-subscription platform's AI proxy, which forwards chat completions. Its credential is an
// authorization code that only the platform's subscription kit issues; that kit does not exist on
// Linux, so the code stays unset and every request ends with the missing-code message.
class VantreelServiceVM : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool)>;

    explicit VantreelServiceVM(AIChatVM* chat, const QString& endpoint = ChatEndpoints::vantreelProxy,
                               QObject* parent = nullptr);

    std::optional<QString> authorizationCode() const { return m_authorizationCode; }
    void setAuthorizationCode(const std::optional<QString>& code) { m_authorizationCode = code; }

    // Reports true once the answer is in the chat's responseText and history, false otherwise.
    void sendChatRequest(const QString& text, Completion done);

private:
    std::optional<QString> m_authorizationCode;
    QPointer<AIChatVM> m_chat;
    QString m_endpoint;
    ChatTransport m_transport;
};
