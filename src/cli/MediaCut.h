#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <optional>

// A part of a media file cut out by ffmpeg as the 16 kHz mono 16-bit WAV a job takes as it is, so only
// that part is converted and heard.
class MediaCut : public QObject {
    Q_OBJECT

public:
    // Nothing when the part was written; else why not.
    using Done = std::function<void(const std::optional<QString>& problem)>;

    explicit MediaCut(QObject* parent = nullptr);

    // From offset seconds in, for duration seconds (else to the end), of input into output; done runs once,
    // unless the cut is stopped.
    void start(const QString& input, const QString& output, double offset, std::optional<double> duration, Done done);
    void stop();

private:
    void ended(int exitCode, QProcess::ExitStatus status);

    QProcess m_process;
    QString m_output;
    double m_offset = 0;
    Done m_done;
};
