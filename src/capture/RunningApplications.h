#pragma once

#include "capture/AppItem.h"
#include "capture/PulseSession.h"

#include <QList>

#include <optional>

// The applications that play sound now, from the sound server's playback streams.
class RunningApplications {
public:
    RunningApplications() = delete;

    // Sorted by name (case-sensitive, stable); the program itself is never listed.
    static Result<QList<AppItem>> list(PulseSession& session);
    static std::optional<AppItem> findZoomApp(const QList<AppItem>& apps);
    static std::optional<AppItem> findTeamsApp(const QList<AppItem>& apps);
    // The chosen application's stream among those playing now: its own process's, or else one of a
    // process with its name and binary (a player that restarted); none when it plays nothing.
    static std::optional<AppItem> currentStream(const QList<AppItem>& playing, const AppItem& chosen);

    // The logical identifier of a known binary name; none for others.
    static std::optional<QString> logicalId(const QString& binary);
    // The binary name of a process from /proc, empty when it cannot be read.
    static QString binaryOfProcess(qint64 processId);
};
