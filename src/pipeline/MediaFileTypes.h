#pragma once

#include <QString>

// The media files that watched folders and downloads take, told apart by their lower-cased extension.
class MediaFileTypes {
public:
    static bool isMedia(const QString& path);
    static bool isVideo(const QString& path);
};
