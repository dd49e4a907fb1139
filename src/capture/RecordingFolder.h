#pragma once

#include "model/Result.h"

#include <QUrl>

#include <optional>

// The recordings folder of the settings as a local path.
class RecordingFolder {
public:
    RecordingFolder() = delete;

    // Fails with "No valid save path." when none is set; creates it first when asked to.
    static Result<QString> filePath(const std::optional<QUrl>& folder, const QString& fileName, bool create);
};
