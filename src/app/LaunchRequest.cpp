#include "app/LaunchRequest.h"

#include <QFileInfo>

QList<QUrl> LaunchRequest::filesFromArguments(const QStringList& arguments)
{
    QList<QUrl> files;
    for (const QString& argument : arguments)
        files << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
    return files;
}
