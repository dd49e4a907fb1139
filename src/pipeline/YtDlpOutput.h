#pragma once

#include <QString>

#include <optional>

// What yt-dlp's standard output says about one run, read line by line: how far the download is and
// which file it ends up in. A relative destination is taken inside the folder the tool runs in.
class YtDlpOutput {
public:
    explicit YtDlpOutput(QString workingFolder);

    // Notes the line's destination and returns the fraction (0 to 1) of its first "<digits>.<digit>%".
    std::optional<double> readLine(const QString& line);
    // The audio-extraction or merge target when one was announced, else the first plain destination.
    std::optional<QString> destination() const { return m_destination; }

    static std::optional<double> parseProgress(const QString& line);

private:
    void readDestination(const QString& line);
    QString absolute(const QString& path) const;

    QString m_workingFolder;
    std::optional<QString> m_destination;
};
