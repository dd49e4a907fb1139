#pragma once

#include <QString>
#include <QVariantMap>

// An error as a value: where it came from, a code and a readable message.
// Extra diagnostic text (ffmpeg's stderr, say) rides in userInfo under a named key.
struct AppError {
    QString domain;
    int code = 0;
    QString description;
    QVariantMap userInfo;

    QString localizedDescription() const { return description; }
};
