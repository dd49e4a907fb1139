/*
 * Builds the address of a model file on the hub and decides which addresses may receive the hub
 * token. Both url() and carriesToken() go through urlForPath(), which reads the environment
 * variable on each call, so downloads and the token rule follow the same hub.
 */
#include "engines/whispercpp/WhisperCppDownloadSource.h"

#include <QtGlobal>

QString WhisperCppDownloadSource::path(const QString& id, const QString& filename)
{
    if (id == "whisper_cpp_distil_large_v3_5")
        return "/distil-whisper/distil-large-v3.5-ggml/resolve/main/ggml-model.bin";
    if (id == "whisper_cpp_distil_large_v3")
        return "/distil-whisper/distil-large-v3-ggml/resolve/main/ggml-distil-large-v3.bin";
    if (id == "whisper_cpp_large_v3")
        return "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin";
    return "/ggerganov/whisper.cpp/resolve/main/" + filename + ".bin";
}

Result<QUrl> WhisperCppDownloadSource::url(const QString& id, const QString& filename)
{
    return urlForPath(path(id, filename));
}

Result<QUrl> WhisperCppDownloadSource::urlForPath(const QString& path)
{
    QString base = qEnvironmentVariable(baseUrlVariable).trimmed();
    if (base.isEmpty())
        base = defaultBaseUrl;
    while (base.endsWith('/'))
        base.chop(1);
    const QUrl address(base + path, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty())
        return AppError{"WhisperCppDownload", 1,
                        QString("%1 is not a usable model hub address: \"%2\"").arg(baseUrlVariable, base), {}};
    return address;
}

bool WhisperCppDownloadSource::carriesToken(const QUrl& address)
{
    const Result<QUrl> hub = urlForPath(QString());
    return hub && hub.value().scheme() == QLatin1String("https") && address.scheme() == QLatin1String("https")
        && address.host().compare(hub.value().host(), Qt::CaseInsensitive) == 0
        && address.port(443) == hub.value().port(443);
}
