#pragma once

#include <QDateTime>
#include <QString>

// Names of recording files: "New Recording - [<application> - ]yyyy-MM-dd HH-mm-ss.m4a".
class RecordingFileName {
public:
    RecordingFileName() = delete;

    static QString forMicrophone(const QDateTime& when);
    static QString forApplication(const QString& applicationName, const QDateTime& when);
    // The application name is chosen by the application itself, so nothing in it may reach the file
    // system as a path separator or control character, and it is kept to 100 bytes.
    static QString sanitizedApplicationName(const QString& name);
};
