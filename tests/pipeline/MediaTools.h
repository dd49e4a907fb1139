#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Real ffmpeg and ffprobe runs that make and inspect the media of the conversion tests.
namespace MediaTools {

// Runs ffmpeg quietly with args; true when it exits 0.
bool ffmpeg(const QStringList& args);
// A file of seconds of tones, one audio stream per frequency; with video when withVideo is set.
// The container follows the file's extension; outputOptions go to the output (metadata, say).
bool makeTones(const QString& path, const std::vector<int>& frequencies, double seconds, bool withVideo = false,
               const QStringList& outputOptions = {});
// A video without any audio stream.
bool makeSilentVideo(const QString& path, double seconds);
// What ffmpeg prints about the file when asked with "-i" alone.
QString listing(const QString& path);

struct StreamInfo {
    QString container;
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    int audioStreams = 0;
};
StreamInfo probe(const QString& path);

// The strength of one frequency in 16 kHz samples, relative to the signal's loudness.
double toneStrength(const std::vector<float>& samples, double frequency);

// Runs the event loop until done() holds or a minute passes; returns done().
bool waitUntil(const std::function<bool()>& done);

} // namespace MediaTools
