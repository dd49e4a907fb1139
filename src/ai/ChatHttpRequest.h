#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QUrl>

// One POST to a chat service: where, which headers, the JSON body, how long to wait, and whether a
// header carries a credential (which then never travels over plain http beyond this machine).
struct ChatHttpRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QJsonObject body;
    int timeoutMs = 60000;
    bool carriesCredential = false;
};
