#include "app/LaunchRequest.h"

#include <QFileInfo>

QList<QUrl> LaunchRequest::filesFromArguments(const QStringList& arguments)
{
    QList<QUrl> files;
    for (const QString& argument : arguments)
        files << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
    return files;
}

QByteArray LaunchRequest::encoded() const
{
    QByteArray bytes;
    for (const QUrl& file : files)
        bytes += filePrefix + file.toEncoded() + '\n';
    if (!sheet.isEmpty())
        bytes += sheetPrefix + sheet.toUtf8() + '\n';
    return bytes + activateLine + '\n';
}
