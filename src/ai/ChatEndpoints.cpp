/*
 * Checks configured service addresses and builds the Ollama one. checked joins endpoint and suffix
 * before parsing, so the whole address is judged at once.
 */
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

Result<QUrl> checked(const QString& endpoint, const QString& suffix)
{
    if (endpoint.isEmpty())
        return AppError{"AIChat", -1, "Invalid endpoint path", {}};
    if (const std::optional<QUrl> url = parse(endpoint + suffix))
        return *url;
    return AppError{"AIChat", -1, "Invalid endpoint URL", {}};
}

QString ollamaChat(const QString& serverUrl)
{
    QString base = serverUrl.trimmed();
    while (base.endsWith('/'))
        base.chop(1);
    return base.isEmpty() ? ollamaLocalChat : base + "/api/chat";
}

} // namespace ChatEndpoints
