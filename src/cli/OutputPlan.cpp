/*
 * Works out which folder and file names each input's exports get, and looks for clashes before the
 * run starts. One function picks the folder, another adds a file name per format, and the check
 * walks the whole input list through both, so a refusal speaks of the same paths the plan hands
 * out. The disk is only looked at; nothing is created.
 */
#include "cli/OutputPlan.h"

#include "processing/ExportFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <unistd.h>

// The folder is stored absolute and cleaned: from /home/a, "out/../x" and "x" both become
// /home/a/x.
OutputPlan::OutputPlan(std::optional<QString> outFolder, QList<ExportFormat> formats, bool flat)
    : m_outFolder(outFolder ? std::optional(QDir::cleanPath(QFileInfo(*outFolder).absoluteFilePath())) : std::nullopt),
      m_formats(std::move(formats)),
      m_flat(flat)
{
}

QString OutputPlan::folderFor(const Input& input) const
{
    // With output folder /x, a file found in subfolder a/b goes to /x/a/b, or straight to /x when
    // flat.
    if (m_outFolder)
        return m_flat || input.subfolder.isEmpty() ? *m_outFolder : QDir(*m_outFolder).filePath(input.subfolder);
    return input.isAddress || input.isStandardInput() ? QDir::currentPath() : QFileInfo(input.text).absolutePath();
}

QStringList OutputPlan::pathsFor(const QString& folder, const QString& title) const
{
    QStringList paths;
    for (ExportFormat format : m_formats)
        paths.append(QDir(folder).filePath(ExportFileNames::fileName(title, format)));
    return paths;
}

QStringList OutputPlan::pathsFor(const Input& input) const
{
    return pathsFor(folderFor(input), input.title.isEmpty() ? QFileInfo(input.text).fileName() : input.title);
}

std::optional<QString> OutputPlan::folderProblem(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return "output folder " + folder + " does not exist";
    if (!info.isDir())
        return "output folder " + folder + " is not a folder";
    // access() asks the kernel, so a read-only mount or an ACL counts too.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return "output folder " + folder + " is not writable";
    return std::nullopt;
}

std::optional<QString> OutputPlan::problem(const QList<Input>& inputs) const
{
    QSet<QString> checked;
    QHash<QString, QString> writer;
    for (const Input& input : inputs) {
        // A mirrored subfolder is made when its first file is written; the output folder itself must be usable.
        const QString folder = m_outFolder ? *m_outFolder : folderFor(input);
        // A missing input fails on its own when its turn comes; its folder is not the run's problem.
        const bool missing =
            !input.isAddress && !input.isStandardInput() && !m_outFolder && !QFileInfo::exists(input.text);
        if (!missing && !checked.contains(folder)) {
            if (const std::optional<QString> wrong = folderProblem(folder))
                return wrong;
            checked.insert(folder);
        }
        // An address without a title has no file name yet, so it cannot be compared with the
        // others.
        if (input.isAddress && input.title.isEmpty())
            continue;
        for (const QString& path : pathsFor(input)) {
            const auto taken = writer.constFind(path);
            // The same path from the same text means a repeated input. This relies on m_formats
            // holding no format twice, or a single input would clash with itself.
            if (taken != writer.cend() && *taken == input.text)
                return input.text + " is given twice";
            if (taken != writer.cend())
                return QString("%1 and %2 would both write %3").arg(*taken, input.text, path);
            writer.insert(path, input.text);
        }
    }
    return std::nullopt;
}
