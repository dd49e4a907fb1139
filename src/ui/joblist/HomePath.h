#pragma once

#include <QString>

// Paths as a person reads them: the home folder written "~".
class HomePath {
public:
    HomePath() = delete;

    // Replaces a leading home folder, and only when the path is the folder itself or goes on with "/".
    static QString abbreviate(const QString& path, const QString& home);
    static QString abbreviate(const QString& path);
};
