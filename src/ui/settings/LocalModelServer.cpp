/*
 * Describes the local Ollama and LM Studio servers as two constant records and handles both ends
 * of a model listing, without doing any network work itself. A caller picks a record by provider,
 * asks it for the address to fetch, and hands the reply body back to get the names. One parser
 * serves both servers, guided by the member names in the record.
 */
#include "ui/settings/LocalModelServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

const LocalModelServer& LocalModelServer::ollama()
{
    static const LocalModelServer server{AIProviderType::ollama, "http://127.0.0.1:11434", "/api/tags", "models",
                                         "name", "Error fetching Ollama models: "};
    return server;
}

const LocalModelServer& LocalModelServer::lmStudio()
{
    static const LocalModelServer server{AIProviderType::lmstudio, "http://127.0.0.1:1234", "/v1/models", "data",
                                         "id", "Error fetching LMStudio models: "};
    return server;
}

const LocalModelServer* LocalModelServer::of(AIProviderType provider)
{
    if (provider == AIProviderType::ollama)
        return &ollama();
    if (provider == AIProviderType::lmstudio)
        return &lmStudio();
    return nullptr;
}

QString LocalModelServer::listAddress(const QString& storedUrl) const
{
    QString base = storedUrl.isEmpty() ? defaultBase : storedUrl;
    // A base of "host:1234//" loses both slashes and, with the path "/v1/models", becomes
    // "host:1234/v1/models".
    while (base.endsWith('/'))
        base.chop(1);
    return base + path;
}

Result<std::optional<QStringList>> LocalModelServer::readNames(const QByteArray& body) const
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return AppError{"LocalModels", parseError.error, parseError.errorString(), {}};
    const QJsonValue list = document.object().value(listMember);
    if (!document.isObject() || !list.isArray())
        return std::optional<QStringList>();
    const QJsonArray items = list.toArray();
    QStringList names;
    for (const QJsonValue& item : items) {
        // One item that is not an object voids the whole list, while an object without a text name
        // is merely skipped: [{"id":"a"},{"id":7}] gives "a", but [{"id":"a"},7] gives none.
        if (!item.isObject())
            return std::optional<QStringList>();
        const QJsonValue name = item.toObject().value(nameMember);
        if (name.isString())
            names.append(name.toString());
    }
    return std::optional<QStringList>(names);
}
