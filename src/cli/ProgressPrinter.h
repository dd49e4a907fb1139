#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

// One input's place in the run, as every event names it.
struct FileEvent {
    qsizetype number = 0;
    qsizetype total = 0;
    QString input;
};

// A file's finished work.
struct FileDone {
    QStringList outputs;
    double seconds = 0;
    // "the processor (reason)" or a graphics device; unset when the engine does not say where it ran.
    std::optional<QString> device;
};

// How the run ended, for the closing event.
struct RunTally {
    qsizetype done = 0;
    qsizetype skipped = 0;
    qsizetype failed = 0;
    bool stopped = false;
};

// Tells what the run does, as it happens. Stages are "downloading", "converting", "transcribing" and
// "exporting". A failure is also told on standard error, in the same words, whatever the style.
class ProgressPrinter {
public:
    virtual ~ProgressPrinter() = default;

    virtual void started(const FileEvent& file) = 0;
    virtual void stage(const FileEvent& file, const QString& stage) = 0;
    // fraction of the stage from 0 to 1; elapsed seconds since the stage began.
    virtual void progress(const FileEvent& file, const QString& stage, double fraction, double elapsed) = 0;
    virtual void done(const FileEvent& file, const FileDone& done) = 0;
    virtual void skipped(const FileEvent& file, const QStringList& outputs) = 0;
    virtual void failed(const FileEvent& file, const QString& reason) = 0;
    // Something the user should know of a file that is still done; told on standard error too.
    virtual void warned(const FileEvent& file, const QString& warning);
    virtual void finished(const RunTally& tally, double seconds) = 0;

protected:
    static void tellError(const FileEvent& file, const QString& reason);
};

enum class ProgressStyle;

std::unique_ptr<ProgressPrinter> makeProgressPrinter(ProgressStyle style, std::FILE* out);
