#pragma once

#include "model/Result.h"

#include <QString>
#include <QUrl>

// The web address a download starts from. Only an http or https address with a host is taken, so a
// link can never reach the download tool as an option or as a local file.
class DownloadLink {
public:
    static Result<QUrl> parse(const QString& text);
};
