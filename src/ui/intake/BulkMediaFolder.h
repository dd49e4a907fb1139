#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

// The bulk sheet's rules for media files and folders: which extensions count, which folders are refused
// because they overlap the recordings folder, and what a folder's recursive scan finds.
class BulkMediaFolder {
public:
    BulkMediaFolder() = delete;

    // Lower-case, audio first; the watched-folder monitor has a list of its own.
    static const QStringList& supportedMediaExtensions();
    static bool hasSupportedExtension(const QUrl& file);
    // The folder equals the save folder, lies inside it or holds it. False without a save folder.
    static bool isSameAsSavePath(const QUrl& folder, const std::optional<QUrl>& saveFolder);
    // Every media file below the folder, hidden items and hidden folders left out, sorted by full path
    // code point by code point. Empty when the folder cannot be read.
    static QList<QUrl> scanFolderMediaFiles(const QUrl& folder);
    // The file's path below the folder, without leading or trailing "/"; its name when it is not below it.
    static QString relativeDisplayPath(const QUrl& file, const QUrl& folder);
};
