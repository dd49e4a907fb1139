/*
 * Runs the ffmpeg and ffprobe programs as child processes to synthesise small media files and to
 * read back what is in them. makeTones and makeSilentVideo only build argument lists and leave the
 * run to ffmpeg(), which reports success as a bool. listing and probe start their own process and
 * return what it printed, without looking at the exit code. Each wait for a process is bounded by
 * hangCeilingMs. toneStrength is plain arithmetic on samples and starts nothing.
 */
#include "MediaTools.h"

#include "HangCeiling.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <numbers>

namespace MediaTools {

bool ffmpeg(const QStringList& args)
{
    QProcess process;
    // -nostdin stops ffmpeg from reading the terminal, and -y overwrites an existing output
    // instead of asking a question nobody would answer.
    process.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + args);
    // waitForFinished is also false when the program could not be started; the exit status is
    // tested because the exit code means nothing after a crash.
    return process.waitForFinished(hangCeilingMs) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool makeTones(const QString& path, const std::vector<int>& frequencies, double seconds, bool withVideo,
               const QStringList& outputOptions)
{
    QStringList args;
    QStringList maps;
    int input = 0;
    if (withVideo) {
        args << "-f" << "lavfi" << "-i" << QString("testsrc=size=64x48:rate=10:duration=%1").arg(seconds);
        // Inputs are numbered in the order they are added: video with two tones gives -map 0, -map
        // 1 and -map 2. Without explicit maps ffmpeg would keep a single audio stream.
        maps << "-map" << QString::number(input++);
    }
    for (int frequency : frequencies) {
        args << "-f" << "lavfi" << "-i" << QString("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds);
        maps << "-map" << QString::number(input++);
    }
    // ffmpeg applies options to the next file named, so the maps and output options must stand
    // after the inputs and before the path. The "file:" prefix keeps a colon in the path from
    // being read as a protocol.
    return ffmpeg(args + maps + outputOptions + QStringList{"file:" + path});
}

bool makeSilentVideo(const QString& path, double seconds)
{
    return ffmpeg({"-f", "lavfi", "-i", QString("testsrc=size=64x48:rate=10:duration=%1").arg(seconds), "file:" + path});
}

QString listing(const QString& path)
{
    QProcess process;
    process.start("ffmpeg", {"-hide_banner", "-i", "file:" + path});
    process.waitForFinished(hangCeilingMs);
    // ffmpeg writes its description of the input to standard error, and exits with an error
    // because no output file was given, so the exit code is not consulted.
    return QString::fromUtf8(process.readAllStandardError());
}

StreamInfo probe(const QString& path)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", "file:" + path});
    process.waitForFinished(hangCeilingMs);
    // Output that is not JSON gives an empty object, so a failed probe returns a StreamInfo with
    // its defaults and zero audio streams.
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    StreamInfo info;
    info.container = root["format"].toObject()["format_name"].toString();
    for (const QJsonValue& value : root["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream["codec_type"].toString() != "audio")
            continue;
        ++info.audioStreams;
        // Each audio stream overwrites these three fields, so with several streams they describe
        // the last one.
        info.codec = stream["codec_name"].toString();
        // ffprobe writes sample_rate as a JSON string but channels as a number, hence the two ways
        // of reading them.
        info.sampleRate = stream["sample_rate"].toString().toInt();
        info.channels = stream["channels"].toInt();
    }
    return info;
}

double toneStrength(const std::vector<float>& samples, double frequency)
{
    // Goertzel filter over the whole signal, normalised by its energy.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 16000.0);
    double previous = 0, beforePrevious = 0, energy = 0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
        energy += double(sample) * sample;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // A pure tone of amplitude A over N samples has power near (A*N/2)^2 and energy near A^2*N/2,
    // so it scores about 0.5 whatever its loudness or length. Silence and an empty signal score 0
    // instead of dividing by zero.
    return energy > 0 ? power / (energy * double(samples.size())) : 0;
}

bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(hangCeilingMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asked once more, so a condition that came true in the last turn of the loop still counts.
    return done();
}

} // namespace MediaTools
