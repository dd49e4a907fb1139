/*
 * Turns command-line words into file URLs and a launch request into the lines sent over the
 * instance socket.
 */
#include "app/LaunchRequest.h"

#include <QFileInfo>

QList<QUrl> LaunchRequest::filesFromArguments(const QStringList& arguments)
{
    QList<QUrl> files;
    for (const QString& argument : arguments)
        files << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
    return files;
}

bool LaunchRequest::isDictationCommand(const QString& word)
{
    return word == QLatin1String("start") || word == QLatin1String("stop") || word == QLatin1String("toggle");
}

QByteArray LaunchRequest::encoded() const
{
    QByteArray bytes;
    for (const QUrl& file : files)
        bytes += filePrefix + file.toEncoded() + '\n';
    if (!sheet.isEmpty())
        bytes += sheetPrefix + sheet.toUtf8() + '\n';
    if (!dictate.isEmpty())
        bytes += dictatePrefix + dictate.toUtf8() + '\n';
    return bytes + activateLine + '\n';
}
