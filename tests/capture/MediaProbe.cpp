#include "MediaProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QHash>

#include <algorithm>

MediaProbe MediaProbe::of(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    probe.waitForFinished(30000);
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
    probe.waitForFinished(30000);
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

QString MediaProbe::tone(const QString& path, double seconds, double amplitude)
{
    QProcess sox;
    sox.start("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds), "sine", "440",
                      "vol", QString::number(amplitude)});
    sox.waitForFinished(30000);
    return path;
}
