#pragma once

#include "HangCeiling.h"
#include "TempHome.h"

#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class ModelContext;

// A fresh home for each test, spoken media made with flite, and scrivora-cli run as a child process in it.
class CliFixture : public ::testing::Test {
protected:
    // The runs' temporary folder is the home's "tmp", so no test meets another program's run folders.
    CliFixture();
    ~CliFixture() override;

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Runs scrivora-cli to its end; the file standardInput is written into its standard input, a pipe, which is
    // then closed (at once when none is given).
    Run cli(const QStringList& arguments, const QString& workingFolder = {}, const QString& standardInput = {});
    // Starts scrivora-cli and returns at once; stdout and stderr are kept apart.
    std::unique_ptr<QProcess> start(const QStringList& arguments);
    // Reads the child's JSON lines until one satisfies match (the line itself is returned) or it ends.
    static QString waitForLine(QProcess& process, const std::function<bool(const QJsonObject&)>& match,
                               QStringList* seen = nullptr);
    static int waitForEnd(QProcess& process);

    // path (made with its folders) holds the sentence spoken by flite, as 16 kHz mono WAV.
    QString speech(const QString& path, const QString& sentence);
    // Several files under folder, one sentence each: "<index>.wav".
    QStringList speechFiles(const QString& folder, int count);
    // long.wav beside sentence: it said 41 times, long enough for a run to be stopped mid-stage; empty when
    // sox failed.
    static QString longSpeech(const QString& sentence);
    QString folder(const QString& relative) const;
    // Every file under root: path relative to root -> bytes.
    static QMap<QString, QByteArray> contents(const QString& root);
    static QList<QJsonObject> jsonLines(const QString& text);
    // The app's store of this home, opened as the app opens it.
    std::unique_ptr<ModelContext> openStore() const;
    // What the runs in this home wrote to their log file.
    static QString cliLog();
    // A generated whisper.cpp model installed as the downloaded row "whisper_cpp_large_v3".
    void installTinyWhisperModel();

    TempHome home;
    QString tmp() const { return home.path() + "/tmp"; }

private:
    QByteArray m_savedTmp;
};

// Readable texts in failure messages.
inline std::ostream& operator<<(std::ostream& out, const QString& text)
{
    return out << text.toStdString();
}

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
