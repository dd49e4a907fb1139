#pragma once

#include "HangCeiling.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// Delivers queued main-thread calls until `done` holds; false when it never did within the limit.
inline bool processEventsUntil(const std::function<bool()>& done, int limitMs = hangCeilingMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
