#pragma once

#include <QString>

#include <cstdint>

// A running application that plays sound, as the sound server and /proc describe it.
struct AppItem {
    // The logical identifier ("us.zoom.xos") for known applications, otherwise the binary's name.
    QString bundleId;
    QString name;
    qint64 processId = 0;
    QString binary;
    QString iconName;
    // The playback stream whose sound a recording takes, and the monitor source of its sink.
    uint32_t sinkInputIndex = 0;
    QString monitorSource;

    QString id() const { return bundleId + QString::number(processId); }
    bool operator==(const AppItem& other) const { return bundleId == other.bundleId && processId == other.processId; }
};
