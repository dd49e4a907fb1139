#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

// A file or folder remembered across launches. On Linux a bookmark is the item's absolute path
// (UTF-8), checked for existence when it is resolved.
class Bookmark {
public:
    static Result<QByteArray> create(const QUrl& url);
    // Nothing when the item no longer exists.
    static std::optional<QUrl> resolve(const QByteArray& data);
};
