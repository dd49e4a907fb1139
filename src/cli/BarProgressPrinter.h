#pragma once

#include "cli/ProgressPrinter.h"

#include <QElapsedTimer>
#include <QMap>

// For a terminal: a bar per file at work (stage, percent, elapsed, time left) and under them a line for
// the run (files done of all, elapsed, time left), redrawn in place, and a line per finished file above.
class BarProgressPrinter : public ProgressPrinter {
public:
    explicit BarProgressPrinter(std::FILE* out);

    void started(const FileEvent& file) override;
    void stage(const FileEvent& file, const QString& stage) override;
    void progress(const FileEvent& file, const QString& stage, double fraction, double elapsed) override;
    void done(const FileEvent& file, const FileDone& done) override;
    void skipped(const FileEvent& file, const QStringList& outputs) override;
    void warned(const FileEvent& file, const QString& warning) override;
    void failed(const FileEvent& file, const QString& reason) override;
    void finished(const RunTally& tally, double seconds) override;

    // "[########------------]  40%  0:12  0:18 left"; no time left before 1 % is done.
    static QString barText(double fraction, double elapsed);

private:
    struct Bar {
        QString name;
        QString stage;
        double fraction = 0;
        double elapsed = 0;
        // How much of the file's transcription is behind it.
        double transcribed = 0;
    };
    // "files 1 of 3 done, 0:40 elapsed, 1:20 left"; `worked` counts the files' work that took time (a
    // transcription half done is 0.5), `left` the files' work still to do; no time left before any work.
    static QString runText(qsizetype ended, qsizetype total, double elapsed, double worked, double left);
    void clearBars();
    QString runLine() const;
    void ended(const FileEvent& file, bool worked);
    void drawBars();
    void above(const QString& line);

    std::FILE* m_out;
    QMap<qsizetype, Bar> m_bars;
    int m_drawnLines = 0;
    QElapsedTimer m_runClock;
    qsizetype m_total = 0;
    qsizetype m_ended = 0;
    qsizetype m_worked = 0;
};
