#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Finds an icon file by its name the way desktops do: in the current icon theme, then "hicolor", in
// every XDG data folder, scalable first and then the largest size; then in the pixmaps folders.
class IconTheme {
public:
    IconTheme() = delete;

    // An absolute path is taken as it is when the file exists.
    static std::optional<QString> findIcon(const QString& name);

private:
    static std::optional<QString> findInTheme(const QString& themeFolder, const QString& name);
};
