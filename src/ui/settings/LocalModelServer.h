#pragma once

#include "model/AIProviderType.h"
#include "model/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One kind of local language-model server whose model names the AI Service page lists: where it
// listens by default, where it lists its models and how its reply names them.
struct LocalModelServer {
    AIProviderType provider;
    QString defaultBase;
    QString path;
    QString listMember;
    QString nameMember;
    // Start of the line printed when a fetch fails.
    QString failurePrefix;

    static const LocalModelServer& ollama();
    static const LocalModelServer& lmStudio();
    // The kind serving this provider; none for providers without a local server.
    static const LocalModelServer* of(AIProviderType provider);

    // The listing address of an endpoint: its stored address, or the default one when it is empty,
    // followed by the path. Trailing slashes of the base are dropped so that the path is not doubled.
    QString listAddress(const QString& storedUrl) const;

    // The names of a reply body in the order received, items without a text name skipped. An error
    // when the body is not JSON; none when it is JSON of another shape.
    Result<std::optional<QStringList>> readNames(const QByteArray& body) const;
};
