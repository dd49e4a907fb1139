#pragma once

#include "pipeline/AudioConversion.h"

#include <QProcess>
#include <QStringList>

// Converts with the ffmpeg tool. The input's duration and audio-stream count are read from the conversion
// run's own description of its input; an input with several audio streams is then converted once more
// with all of them mixed into the one channel.
class FFmpegConversion : public AudioConversion {
    Q_OBJECT
public:
    FFmpegConversion(QString ffmpegPath, QString input, QString output, Progress progress, Completion completion);

    void start() override;

    // Local paths go in with the "file:" protocol, so no name is read as an option or another protocol.
    static QStringList arguments(const QString& input, const QString& output, int audioTrackCount);

protected:
    void stopWork() override;

private:
    void run(int audioTrackCount);
    void parseFFmpegProgress();
    void takeListing();
    void processFinished(int exitCode, QProcess::ExitStatus status);
    // Why ffmpeg ended with code, as plainly as its output and the input file tell.
    QString failureText(int code) const;
    void processFailed(QProcess::ProcessError error);
    bool needsMixRun() const { return m_trackCount >= 2 && m_runTrackCount < 2; }

    QString m_ffmpegPath;
    QProcess* m_process = nullptr;
    int m_runTrackCount = 1;
    int m_trackCount = 0; // 0 until ffmpeg has listed the input
    double m_duration = 0;
    QString m_standardError;
};
