/*
 * Joins the chosen folder and a file name into a local path, and returns an error instead when no
 * local folder is given or it can't be created.
 */
#include "RecordingFolder.h"

#include <QDir>

Result<QString> RecordingFolder::filePath(const std::optional<QUrl>& folder, const QString& fileName, bool create)
{
    if (!folder || folder->toLocalFile().isEmpty())
        return AppError{QStringLiteral("AppAudioRecordingVM"), -1, QStringLiteral("No valid save path."), {}};
    QDir dir(folder->toLocalFile());
    // mkpath(".") makes the folder itself with its missing parents, and succeeds when it already
    // exists.
    if (create && !dir.mkpath(QStringLiteral(".")))
        return AppError{QStringLiteral("AppAudioRecordingVM"), -2,
                        QStringLiteral("Could not create the folder \"%1\".").arg(dir.path()), {}};
    return dir.filePath(fileName);
}
