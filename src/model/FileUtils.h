#pragma once

#include "model/JobType.h"
#include "model/Result.h"

#include <QString>
#include <QUrl>

#include <optional>

// The program's folders under the per-user data home ($XDG_DATA_HOME, default ~/.local/share,
// which stands in for Application Support) and the kind of a media file.
class FileUtils {
public:
    // The data home itself; an error when the system names none.
    static Result<QString> applicationSupportDirectory();
    // "<data home>/Quillmark/data", created with any missing parents on every call.
    static Result<QString> appSupportDirectory();
    // A folder directly inside the data folder, created with any missing parents.
    static Result<QString> appSupportSubdirectory(const QString& name);
    // "audio", "video" or "unknown" from the file name alone; the file is not touched.
    static JobType jobTypeForFile(const QUrl& url);
    // Why a media path that exists cannot be read as a file: opening a named pipe or a device waits for
    // a writer that may never come. Nothing for a regular file or a path that is gone.
    static std::optional<QString> notRegularFileReason(const QString& path);
};
