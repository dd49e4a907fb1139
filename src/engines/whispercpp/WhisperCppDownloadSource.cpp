#include "engines/whispercpp/WhisperCppDownloadSource.h"

#include <QtGlobal>

QString WhisperCppDownloadSource::path(const QString& id, const QString& filename)
{
    if (id == "whisper_cpp_distil_large_v3_5")
        return "/distil-whisper/distil-large-v3.5-ggml/resolve/main/ggml-model.bin";
    if (id == "whisper_cpp_distil_large_v3")
        return "/distil-whisper/distil-large-v3-ggml/resolve/main/ggml-distil-large-v3.bin";
    if (id == "whisper_cpp_large_v3")
        return "/Merrowin/whisper.cpp/resolve/main/ggml-large-v3.bin";
    return "/Merrowin/whisper.cpp/resolve/main/" + filename + ".bin";
}

Result<QUrl> WhisperCppDownloadSource::url(const QString& id, const QString& filename)
{
    QString base = qEnvironmentVariable(baseUrlVariable).trimmed();
    while (base.endsWith('/'))
        base.chop(1);
    const QUrl address(base + path(id, filename), QUrl::StrictMode);
    if (base.isEmpty() || !address.isValid() || address.scheme().isEmpty() || address.host().isEmpty())
        return AppError{"WhisperCppDownload", 1,
                        QString("No model hub address is configured: set %1 to the hub's address").arg(baseUrlVariable),
                        {}};
    return address;
}
