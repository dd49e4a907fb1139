#include "ai/ChatEndpoints.h"

namespace ChatEndpoints {

std::optional<QUrl> parse(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString ollamaChat(const QString& serverUrl)
{
    QString base = serverUrl.trimmed();
    while (base.endsWith('/'))
        base.chop(1);
    return base.isEmpty() ? ollamaLocalChat : base + "/api/chat";
}

} // namespace ChatEndpoints
