#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

// A private sound server for one test: a null sink "scrivora_sink" (stereo) and a silent mono
// microphone "scrivora_quiet.monitor" (the monitor of a second sink), reached through a socket in the
// given folder. The null source is not used as the microphone: it hands out more than real time.
class PulseServer {
public:
    explicit PulseServer(const QString& folder);
    ~PulseServer();

    // Whether the server program is on the PATH at all: a test may only skip for its absence.
    static bool installed();
    bool ready() const;
    // Plays a file into the sink for as long as the returned process lives, as the named client. The
    // small latency makes the null sink render in small blocks, as desktop players do.
    std::unique_ptr<QProcess> play(const QString& file, const QString& clientName,
                                   const QString& sink = "scrivora_sink") const;
    // A player that is listed at once and plays what is written to it later: 16-bit 16 kHz mono samples.
    std::unique_ptr<QProcess> playWritten(const QString& clientName, const QString& sink = "scrivora_sink") const;

private:
    QString m_socket;
    QByteArray m_earlierServer;
    QProcess m_daemon;
};
