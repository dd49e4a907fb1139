#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// What a launch asks of the program: files to import as dropped files are, and a sheet to open
// ("recording" or "appRecording"), both optional.
struct LaunchRequest {
    QList<QUrl> files;
    QString sheet;

    // Files named on the command line, relative ones against the launch's own working folder.
    static QList<QUrl> filesFromArguments(const QStringList& arguments);

    bool operator==(const LaunchRequest&) const = default;
};
