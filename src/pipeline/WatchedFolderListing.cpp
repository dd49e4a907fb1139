/*
 * Walks a folder tree, keeps the files that MediaFileTypes accepts and returns them in an order
 * that does not depend on the user's locale.
 */
#include "pipeline/WatchedFolderListing.h"

#include "pipeline/MediaFileTypes.h"

#include <QDirIterator>

#include <algorithm>

namespace {

// Names compare by Unicode scalar values after canonical normalisation, so upper case sorts first.
QList<uint> sortKey(const QFileInfo& file)
{
    // Normalising makes an accented letter compare equal whether it is stored as one character or
    // as letter plus mark. UCS-4 is used because UTF-16 surrogates would sort characters beyond
    // U+FFFF before those from U+E000 on.
    return file.fileName().normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

QFileInfoList WatchedFolderListing::listMediaFiles(const QString& folder)
{
    // Each key is computed once per file here rather than at every comparison of the sort.
    QList<std::pair<QList<uint>, QFileInfo>> keyed;
    QDirIterator entries(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo file = entries.nextFileInfo();
        if (file.isFile() && MediaFileTypes::isMedia(file.fileName()))
            keyed.append({sortKey(file), file});
    }
    // Folders play no part in the key; files of the same name in different folders stay in the
    // order the iterator met them.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QFileInfoList files;
    for (const auto& [key, file] : keyed)
        files.append(file);
    return files;
}
