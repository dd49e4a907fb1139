/*
 * Runs ffmpeg to write part of a media file as a WAV, and reports the outcome through a callback.
 * The callback held in m_done also marks a cut as pending: it is emptied before it is called, so
 * it runs once and may itself start another cut.
 */
#include "cli/MediaCut.h"

#include "pipeline/FFmpegLocator.h"

#include <QFileInfo>

namespace {

// A bit-exact WAV has the plain 44-byte header and nothing else before its samples.
constexpr qint64 wavHeaderBytes = 44;

QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

} // namespace

MediaCut::MediaCut(QObject* parent) : QObject(parent)
{
    connect(&m_process, &QProcess::finished, this, &MediaCut::ended);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess emits no finished signal when the program never started, so this case is
        // reported here; other errors are left to ended.
        if (error == QProcess::FailedToStart && m_done)
            std::exchange(m_done, {})("ffmpeg could not be started: " + m_process.errorString());
    });
}

void MediaCut::start(const QString& input, const QString& output, double offset, std::optional<double> duration,
                     Done done)
{
    m_done = std::move(done);
    m_output = output;
    m_offset = offset;
    // Local paths go in with the "file:" protocol, so no name is read as an option or another protocol.
    QStringList arguments = {"-nostdin", "-v", "error", "-y", "-ss", seconds(offset), "-i", "file:" + input};
    if (duration)
        arguments += {"-t", seconds(*duration)};
    // The bitexact flags and dropped metadata keep the header at the 44 bytes ended counts on.
    arguments += {"-vn", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", "-map_metadata", "-1",
                  "-fflags", "+bitexact", "-flags:a", "+bitexact", "file:" + output};
    m_process.start(FFmpegLocator::locate(), arguments);
}

void MediaCut::stop()
{
    // Emptied before the kill, since waitForFinished can deliver the finished signal and ended
    // must then find nothing to call.
    m_done = {};
    m_process.kill();
    m_process.waitForFinished();
}

void MediaCut::ended(int exitCode, QProcess::ExitStatus status)
{
    if (!m_done)
        return;
    const QString said = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
    if (status != QProcess::NormalExit || exitCode != 0)
        return std::exchange(m_done, {})("ffmpeg could not cut the part out: " + said.section('\n', -1));
    // ffmpeg can succeed yet write no samples, which leaves the bare header.
    if (QFileInfo(m_output).size() <= wavHeaderBytes)
        return std::exchange(m_done, {})("--offset " + seconds(m_offset) + " s starts past the end of its sound");
    std::exchange(m_done, {})(std::nullopt);
}
