#pragma once

#include <QFileInfoList>
#include <QString>

// The media files under a watched folder, at any depth, sorted by file name. Hidden items are passed over,
// and symbolic links are neither taken nor followed, so the listing never leaves the folder.
class WatchedFolderListing {
public:
    static QFileInfoList listMediaFiles(const QString& folder);
};
