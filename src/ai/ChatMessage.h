#pragma once

#include <QString>
#include <QUuid>

// One bubble of a job's chat: what the user sent, an answer, a warning or the awaited-answer placeholder.
struct ChatMessage {
    QUuid id = QUuid::createUuid();
    QString text;
    bool isUser = false;
    bool isLoading = false;
};
