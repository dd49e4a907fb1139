#pragma once

#include <QString>

#include <optional>

// Reads what ffmpeg writes to standard error: the description of its input and its running "time=" reports.
class FFmpegListing {
public:
    // Seconds of the "hh:mm:ss.xx" value within the 11 characters after the first occurrence of key.
    static std::optional<double> parseTimestamp(const QString& text, const QString& key);
    static std::optional<double> parseDuration(const QString& text);

    // Whether ffmpeg has finished describing its input (it moves on to the stream mapping or the output).
    static bool isInputListed(const QString& text);
    // The first positive "Duration: " line of the input; 0 when none is readable.
    static double duration(const QString& text);
    // Audio streams of the input, at least 1.
    static int countAudioTracks(const QString& text);
};
