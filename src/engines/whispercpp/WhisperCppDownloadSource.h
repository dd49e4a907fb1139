#pragma once

#include "model/Result.h"

#include <QString>
#include <QUrl>

// Where the ggml model files come from: a fixed path per catalogue id on the public model hub.
// SCRIVORA_GGML_BASE_URL replaces the hub's address, so a mirror or a test can serve the files.
class WhisperCppDownloadSource {
public:
    static constexpr const char* defaultBaseUrl = "https://huggingface.co";
    static constexpr const char* baseUrlVariable = "SCRIVORA_GGML_BASE_URL";

    // The path of a row's file on the hub; rows without a fixed path are looked up by file name.
    static QString path(const QString& id, const QString& filename);
    // The hub's address, or the override when it is set, followed by path(); an error when the override is
    // not an absolute address.
    static Result<QUrl> url(const QString& id, const QString& filename);
    // The hub's address, or the override, followed by any path on the hub.
    static Result<QUrl> urlForPath(const QString& path);
    // Whether a request to this address may carry the user's hub token: https to the hub's own origin (host
    // and port) in force only, so a redirect to another host or port, or a plain-http mirror, never sees it.
    static bool carriesToken(const QUrl& address);
};
