#pragma once

#include <QString>

#include <optional>

// Model files are removed only from inside their engine's own model root.
struct ModelRootPath {
    // Whether path, links and ".." resolved, names something strictly inside root.
    static bool contains(const QString& root, const QString& path);
    // Removes the folder or file at path when it lies inside root (a link goes as a link); the reason
    // when it was refused or could not be removed.
    static std::optional<QString> remove(const QString& root, const QString& path);
};
