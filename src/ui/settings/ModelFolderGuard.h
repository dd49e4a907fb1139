#pragma once

#include "model/Result.h"

#include <QString>

// Model files are removed only from inside their engine's own model folder. A path that resolves
// elsewhere (through "..", a link, or a stored path that names another place) is refused and logged,
// whatever the record says.
class ModelFolderGuard {
public:
    ModelFolderGuard() = delete;

    // Whether path, once links and ".." are resolved, lies strictly inside folder.
    static bool isInside(const QString& folder, const QString& path);
    // No error when path lies inside folder; otherwise the refusal, which is also logged.
    static Status check(const QString& folder, const QString& path);
    // Removes the file or folder at path when it lies inside folder; a missing path is no error.
    static Status remove(const QString& folder, const QString& path);
};
