#pragma once

#include <QString>

// Model files are removed only from inside their engine's own model root.
struct ModelRootPath {
    // Whether path, links and ".." resolved, names something strictly inside root.
    static bool contains(const QString& root, const QString& path);
};
