#pragma once

#include "cli/ProgressPrinter.h"

// One plain line per event, for a pipe or a log: "[N/TOTAL] INPUT: what happened".
class LineProgressPrinter : public ProgressPrinter {
public:
    explicit LineProgressPrinter(std::FILE* out) : m_out(out) {}

    void started(const FileEvent& file) override;
    void stage(const FileEvent& file, const QString& stage) override;
    void progress(const FileEvent&, const QString&, double, double) override {}
    void done(const FileEvent& file, const FileDone& done) override;
    void skipped(const FileEvent& file, const QStringList& outputs) override;
    void failed(const FileEvent& file, const QString& reason) override;
    void finished(const RunTally& tally, double seconds) override;

private:
    void line(const FileEvent& file, const QString& text);

    std::FILE* m_out;
};
