#pragma once

#include <QList>
#include <QString>

// What ffprobe and ffmpeg read from a recorded file.
struct MediaProbe {
    struct Stream {
        QString codec;
        int sampleRate = 0;
        int channels = 0;
        double startTime = -1;
    };

    // A stretch of sound, in seconds.
    struct Run {
        double start;
        double end;
    };

    QList<Stream> audioStreams;
    double duration = 0;

    static MediaProbe of(const QString& path);
    // The longest stretch between one audio packet's end and the next packet of the same stream.
    static double longestPacketGap(const QString& path);
    // Writes a stereo 44.1 kHz sine (or silence for amplitude 0) of the given length.
    static QString tone(const QString& path, double seconds, double amplitude, int frequency = 440);
    // An audio track (the first by default), decoded to mono 44.1 kHz samples.
    static QList<float> samples(const QString& path, int track = 0);
    // The stretches of 44.1 kHz samples that carry sound; dips shorter than a second are sound, as a player
    // starved on a loaded machine leaves gaps of some tenths of a second in what it plays.
    static QList<Run> soundRuns(const QList<float>& samples);
    // The longest run of samples without sound between the first and the last sound, in seconds.
    static double longestQuiet(const QList<float>& samples);
    // The pitch of a stretch of a pure tone, from its zero crossings; 0 for silence.
    static double frequency(const QList<float>& samples, qsizetype from, qsizetype count);
};
