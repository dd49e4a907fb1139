#pragma once

#include "model/Result.h"

#include <QString>
#include <QUrl>

// Where the ggml model files come from: a fixed path per catalogue id under the model hub's address.
// The address is read from SCRIVORA_GGML_BASE_URL, the one place that names it, so a deployment or a
// test can point downloads at its own server.
class WhisperCppDownloadSource {
public:
    static constexpr const char* baseUrlVariable = "SCRIVORA_GGML_BASE_URL";

    // The path of a row's file on the hub; rows without a fixed path are looked up by file name.
    static QString path(const QString& id, const QString& filename);
    // The base address followed by path(); an error when no address is configured.
    static Result<QUrl> url(const QString& id, const QString& filename);
};
