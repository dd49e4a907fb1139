#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file checked in under tests/cli/expected: what the command line must write where the window's export
// sheet cannot make the same file (subtitles with speaker names), written once and read through by eye.
inline QByteArray expectedFile(const QString& name)
{
    QFile file(QStringLiteral(CLI_EXPECTED_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing " + name.toUtf8());
}
