#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What came back: the HTTP status and body, or, when no answer arrived, the transfer's error.
struct ChatHttpReply {
    std::optional<int> status;
    QByteArray body;
    QString transportError;

    bool arrived() const { return status.has_value(); }
};
