/*
 * Chains open, write and commit, so a failure or short write skips commit and leaves any earlier
 * file in place.
 */
#include "processing/ExportFileWriter.h"

#include <QSaveFile>

Status ExportFileWriter::write(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return std::nullopt;
    return AppError{"Export", -1, "Could not write " + path + ": " + file.errorString()};
}
