#pragma once

#include <QString>
#include <QUrl>

// The file a save dialog's typed name means, as a desktop file dialog reads it: an absolute path as
// it stands, "~/…" under the home folder, anything else relative to the folder the dialog shows.
// Qt's own dialog appends whatever was typed to its folder, so the typed part is taken back out.
class TypedSavePath {
public:
    static QString resolve(const QUrl& selectedFile, const QUrl& dialogFolder);

private:
    static QString typedName(const QString& path, const QString& folder);
};
