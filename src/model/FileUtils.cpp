/*
 * Builds the program's folders under the data home and classifies media paths. The folder
 * functions form a chain: a subfolder asks for the data folder, which asks for the data home, and
 * an error at one step is returned before the next is tried.
 */
#include "model/FileUtils.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <filesystem>

namespace {

Result<QString> createdFolder(const QString& path)
{
    // With an error code the call reports failure by value instead of throwing; a folder that
    // already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error)
        return AppError{"FileSystem", error.value(),
                        QString("Cannot create the folder \"%1\": %2").arg(path, QString::fromStdString(error.message())),
                        {}};
    return path;
}

} // namespace

Result<QString> FileUtils::applicationSupportDirectory()
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (home.isEmpty())
        return AppError{"AppSupport", 1, "Application Support directory not found", {}};
    return home;
}

Result<QString> FileUtils::appSupportDirectory()
{
    Result<QString> home = applicationSupportDirectory();
    if (!home)
        return home.error();
    return createdFolder(home.value() + "/Quillmark/data");
}

Result<QString> FileUtils::appSupportSubdirectory(const QString& name)
{
    Result<QString> data = appSupportDirectory();
    if (!data)
        return data.error();
    return createdFolder(data.value() + "/" + name);
}

JobType FileUtils::jobTypeForFile(const QUrl& url)
{
    const QString name = url.isLocalFile() ? url.toLocalFile() : url.path();
    // For example, "talk.mp3" maps to audio/mpeg and so to audio, while an unrecognised extension
    // gives the default type and so unknown.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return JobType::unknown;
    if (type.name().startsWith("audio/"))
        return JobType::audio;
    if (type.name().startsWith("video/"))
        return JobType::video;
    return JobType::unknown;
}

std::optional<QString> FileUtils::notRegularFileReason(const QString& path)
{
    const QFileInfo info(path);
    // A missing path gives no reason here, and a symbolic link is judged by its target.
    if (!info.exists() || info.isFile())
        return std::nullopt;
    return "The media is not a regular file (a folder, a pipe or a device), so it is not read: " + path;
}
