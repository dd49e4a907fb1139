#pragma once

#include <QString>

#include <optional>

// The file a finished download produced inside its own folder. The file the tool named counts only when it
// exists and really lies inside that folder; otherwise the folder's one media file is taken, if it has one.
class DownloadedFile {
public:
    static std::optional<QString> locate(const std::optional<QString>& reported, const QString& folder);

private:
    static bool liesInside(const QString& path, const QString& folder);
    static std::optional<QString> singleMediaFile(const QString& folder);
};
