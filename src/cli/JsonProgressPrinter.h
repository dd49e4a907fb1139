#pragma once

#include "cli/ProgressPrinter.h"

#include <QHash>
#include <QJsonObject>
#include <QPair>

// One JSON object per line and event, in the form docs/cli.md describes; progress is told at each
// whole percent.
class JsonProgressPrinter : public ProgressPrinter {
public:
    explicit JsonProgressPrinter(std::FILE* out) : m_out(out) {}

    void started(const FileEvent& file) override;
    void stage(const FileEvent& file, const QString& stage) override;
    void progress(const FileEvent& file, const QString& stage, double fraction, double elapsed) override;
    void done(const FileEvent& file, const FileDone& done) override;
    void skipped(const FileEvent& file, const QStringList& outputs) override;
    void warned(const FileEvent& file, const QString& warning) override;
    void failed(const FileEvent& file, const QString& reason) override;
    void finished(const RunTally& tally, double seconds) override;

private:
    void emitEvent(const QString& event, const FileEvent& file, QJsonObject fields);

    std::FILE* m_out;
    // The stage and percent last told of each file at work.
    QHash<qsizetype, QPair<QString, int>> m_told;
};
