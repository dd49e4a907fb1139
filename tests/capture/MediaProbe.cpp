/*
 * Runs ffprobe, ffmpeg and sox as child processes to inspect, decode and generate audio files, and
 * measures decoded samples in memory. Stream facts and packet times come straight from ffprobe,
 * while sound, silence and pitch are measured on the samples the decoder returns. Those
 * measurements assume 44100 samples a second, the rate the decoder asks ffmpeg for. The two that
 * look for sound count a sample as loud from an amplitude of 0.1 up.
 */
#include "MediaProbe.h"

#include "HangCeiling.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

MediaProbe MediaProbe::of(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    probe.waitForFinished(hangCeilingMs);
    // Output that is not JSON parses to an empty object, so the result then has duration 0 and no
    // audio streams.
    QJsonObject root = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    MediaProbe result;
    result.duration = root["format"].toObject()["duration"].toString().toDouble();
    for (const QJsonValue& value : root["streams"].toArray()) {
        QJsonObject stream = value.toObject();
        if (stream["codec_type"].toString() != "audio")
            continue;
        result.audioStreams.append({stream["codec_name"].toString(), stream["sample_rate"].toString().toInt(),
                                    stream["channels"].toInt(), stream["start_time"].toString().toDouble()});
    }
    return result;
}

double MediaProbe::longestPacketGap(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "packet=stream_index,pts_time,duration_time",
                            "-of", "csv=p=0", path});
    probe.waitForFinished(hangCeilingMs);
    // Packets of several tracks come interleaved, so each stream keeps its own last end. A packet
    // at 1.00 s lasting 0.02 s ends at 1.02; the next of that stream at 1.10 makes a gap of 0.08.
    // Overlaps are negative and leave the result at 0 or more.
    QHash<int, double> ends;
    double longest = 0;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 3)
            continue;
        const int stream = fields[0].toInt();
        const double pts = fields[1].toDouble();
        if (ends.contains(stream))
            longest = std::max(longest, pts - ends[stream]);
        ends[stream] = pts + fields[2].toDouble();
    }
    return longest;
}

QList<float> MediaProbe::samples(const QString& path, int track)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:" + QString::number(track), "-ac", "1", "-ar", "44100",
                            "-f", "f32le", "-"});
    ffmpeg.waitForFinished(hangCeilingMs);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // The raw 32-bit floats have no header; the division leaves out a trailing partial sample.
    QList<float> samples(bytes.size() / qsizetype(sizeof(float)));
    std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

QList<MediaProbe::Run> MediaProbe::soundRuns(const QList<float>& samples)
{
    QList<Run> runs;
    const qsizetype bridge = 44100;
    // Starts just over one bridge before sample 0, so the first loud sample always opens a run and
    // runs.last() below never meets an empty list. Later, loud samples 44100 apart still share a
    // run, and 44101 apart start a new one.
    qsizetype lastLoud = -bridge - 1;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 0.1)
            continue;
        if (i - lastLoud > bridge)
            runs.append({i / 44100.0, i / 44100.0});
        runs.last().end = i / 44100.0;
        lastLoud = i;
    }
    return runs;
}

double MediaProbe::longestQuiet(const QList<float>& samples)
{
    qsizetype longest = 0;
    std::optional<qsizetype> lastLoud;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 0.1)
            continue;
        // Unset until the first loud sample, which keeps leading silence out; trailing silence
        // never reaches this line. Loud samples at 10 and 14 have 3 quiet ones between them.
        if (lastLoud)
            longest = std::max(longest, i - *lastLoud - 1);
        lastLoud = i;
    }
    return longest / 44100.0;
}

double MediaProbe::frequency(const QList<float>& samples, qsizetype from, qsizetype count)
{
    qsizetype crossings = 0;
    const qsizetype end = std::min(samples.size(), from + count);
    // Starts one sample in because each step looks back at the one before. The minimum step keeps
    // tiny sign flips around zero from counting.
    for (qsizetype i = std::max<qsizetype>(from, 0) + 1; i < end; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0) && std::abs(samples[i] - samples[i - 1]) > 1e-3)
            ++crossings;
    // A sine crosses zero twice per period: 880 crossings in 44100 samples give 440 Hz.
    return end > from ? crossings * 44100.0 / 2 / double(end - from) : 0;
}

QString MediaProbe::tone(const QString& path, double seconds, double amplitude, int frequency)
{
    QProcess sox;
    sox.start("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "sine",
                      QString::number(frequency),
                      "vol", QString::number(amplitude)});
    // Waits so that the file is complete when its path is returned.
    sox.waitForFinished(hangCeilingMs);
    return path;
}
