#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// What a launch asks of the program: files to import as dropped files are, a sheet to open
// ("recording" or "appRecording") and a dictation command ("start", "stop" or "toggle"), all optional.
struct LaunchRequest {
    // On the instance socket a request is lines of "file URL" and "sheet NAME", ended by "activate". URLs are
    // percent-encoded, so no line break of a file name can end a line early. A line the reader does not know
    // is passed over, so a later program may add kinds of line.
    static inline const QByteArray filePrefix = QByteArrayLiteral("file ");
    static inline const QByteArray sheetPrefix = QByteArrayLiteral("sheet ");
    static inline const QByteArray dictatePrefix = QByteArrayLiteral("dictate ");
    static inline const QByteArray activateLine = QByteArrayLiteral("activate");

    QList<QUrl> files;
    QString sheet;
    // A dictation command leaves the window where it is, so the focused application stays the target.
    QString dictate;

    static bool isDictationCommand(const QString& word);

    // Files named on the command line, relative ones against the launch's own working folder.
    static QList<QUrl> filesFromArguments(const QStringList& arguments);

    // The request's lines, as the instance socket carries them.
    QByteArray encoded() const;

    bool operator==(const LaunchRequest&) const = default;
};
