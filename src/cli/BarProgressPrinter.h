#pragma once

#include "cli/ProgressPrinter.h"

#include <QMap>

// For a terminal: a bar per file at work (stage, percent, elapsed, time left), redrawn in place, and a
// line per finished file above the bars.
class BarProgressPrinter : public ProgressPrinter {
public:
    explicit BarProgressPrinter(std::FILE* out) : m_out(out) {}

    void started(const FileEvent& file) override;
    void stage(const FileEvent& file, const QString& stage) override;
    void progress(const FileEvent& file, const QString& stage, double fraction, double elapsed) override;
    void done(const FileEvent& file, const QStringList& outputs, double seconds) override;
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
    };
    void clearBars();
    void drawBars();
    void above(const QString& line);

    std::FILE* m_out;
    QMap<qsizetype, Bar> m_bars;
    int m_drawnLines = 0;
};
