/*
 * Turns yt-dlp's printed lines into a progress fraction and a final file path. Each line passes
 * the destination rules, which update the one remembered path, and then the percentage pattern,
 * which keeps no state.
 */
#include "pipeline/YtDlpOutput.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// The decimal is required: "45.3%" is read as 0.453, while a bare "100%" reports no progress.
const QRegularExpression percentage(R"((\d{1,3}\.\d)%)");
const QString extractAudioPrefix = "[ExtractAudio] Destination: ";
const QRegularExpression mergeLine(R"re(Merging formats into "(.+)")re");
const QString mergePrefix = "Merging formats into \"";
const QRegularExpression plainDestination("Destination: (.+)");
const QString plainPrefix = "Destination: ";

} // namespace

YtDlpOutput::YtDlpOutput(QString workingFolder) : m_workingFolder(std::move(workingFolder)) {}

std::optional<double> YtDlpOutput::readLine(const QString& line)
{
    readDestination(line);
    return parseProgress(line);
}

std::optional<double> YtDlpOutput::parseProgress(const QString& line)
{
    const QRegularExpressionMatch match = percentage.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double percent = match.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(percent / 100.0) : std::nullopt;
}

// Extraction and merge lines name the final file and replace what came before; a plain destination
// (the first download of a run) only fills an empty place.
void YtDlpOutput::readDestination(const QString& line)
{
    if (line.startsWith(extractAudioPrefix)) {
        m_destination = absolute(line.mid(extractAudioPrefix.size()).trimmed());
        return;
    }
    if (const QRegularExpressionMatch merge = mergeLine.match(line); merge.hasMatch()) {
        // The whole match is cut by the prefix's length, which leaves the path and its closing
        // quote for remove to drop.
        m_destination = absolute(merge.captured(0).mid(mergePrefix.size()).remove('"').trimmed());
        return;
    }
    // A later plain destination must not replace the path already noted.
    if (m_destination)
        return;
    if (const QRegularExpressionMatch plain = plainDestination.match(line); plain.hasMatch())
        m_destination = absolute(plain.captured(0).mid(plainPrefix.size()).trimmed());
}

QString YtDlpOutput::absolute(const QString& path) const
{
    // An absolute path ignores the working folder; "a/../b.mp4" in "/tmp/x" becomes
    // "/tmp/x/b.mp4".
    return QDir::cleanPath(QDir(m_workingFolder).absoluteFilePath(path));
}
