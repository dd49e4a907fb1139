/*
 * Stands in for a player by keeping rate and clock in plain fields, where a rate of zero means
 * paused, and by queueing seeks until a test completes them.
 */
#include "FakeMediaBackend.h"

void FakeMediaBackend::play(double value)
{
    rate = value;
    lastPlayRate = value;
}

void FakeMediaBackend::pause()
{
    rate = 0;
}

void FakeMediaBackend::setRate(double value)
{
    // Changing the rate while paused must not start playback.
    if (rate != 0)
        rate = value;
}

void FakeMediaBackend::seek(double seconds, SeekDone done)
{
    seeks.append({seconds, std::move(done)});
    seekLog.append(seconds);
}

void FakeMediaBackend::finishSeek(bool finished)
{
    if (seeks.isEmpty())
        return;
    // Taken off the queue before its callback runs, so a callback may queue another seek.
    Seek seek = seeks.takeFirst();
    if (finished)
        clock = seek.seconds;
    seek.done(finished);
}

void FakeMediaBackend::finishAllSeeks()
{
    while (!seeks.isEmpty())
        finishSeek();
}

void FakeMediaBackend::reachEnd()
{
    rate = 0;
    emit endReached();
}
