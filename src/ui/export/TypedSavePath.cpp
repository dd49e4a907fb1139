/*
 * Takes the path a save dialog returns, cuts the dialog's folder off it to recover the typed name,
 * and resolves that name anew.
 */
#include "ui/export/TypedSavePath.h"

#include <QDir>

QString TypedSavePath::resolve(const QUrl& selectedFile, const QUrl& dialogFolder)
{
    const QString path = selectedFile.isLocalFile() ? selectedFile.toLocalFile() : selectedFile.toString();
    const QString folder = dialogFolder.toLocalFile();
    const QString typed = typedName(path, folder);
    if (typed.isNull())
        return QDir::cleanPath(path);
    // In folder /docs, the path /docs//tmp/a.srt loses "/docs/" and leaves "/tmp/a.srt", an
    // absolute name.
    if (typed.startsWith(u'/'))
        return QDir::cleanPath(typed);
    if (typed == u'~' || typed.startsWith(QLatin1StringView("~/")))
        return QDir::cleanPath(QDir::homePath() + typed.sliced(1));
    return QDir::cleanPath(folder + u'/' + typed);
}

// What follows the folder and its separator; null when the path does not lie in the folder.
QString TypedSavePath::typedName(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return {};
    // The root folder already ends in "/"; a second one would match no ordinary path.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix) ? path.sliced(prefix.size()) : QString();
}
