#pragma once

#include "cli/InputList.h"
#include "model/ExportFormat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Where each input's export files go: "<title>.<extension>" for every chosen format, the title being
// the media file's name as the app names its jobs, in the output folder (under the subfolder the file was
// found in, unless flat) or else beside the input (a web address's files go to the current folder).
class OutputPlan {
public:
    OutputPlan(std::optional<QString> outFolder, QList<ExportFormat> formats, bool flat = false);

    QString folderFor(const Input& input) const;
    QStringList pathsFor(const QString& folder, const QString& title) const;
    QStringList pathsFor(const Input& input) const;
    // Why no file can be written in folder: missing, not a folder, or not writable.
    static std::optional<QString> folderProblem(const QString& folder);
    // Refusals before any work: every output folder usable, and no two inputs writing one file.
    std::optional<QString> problem(const QList<Input>& inputs) const;

private:
    std::optional<QString> m_outFolder;
    QList<ExportFormat> m_formats;
    bool m_flat;
};
