#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The conversation as the services get it: entries of "role" ("user" or "assistant") and "content".
using ChatHistoryEntry = QMap<QString, QString>;
using ChatHistory = QList<ChatHistoryEntry>;
