#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

// Drives every Qt animation of the process from a clock that moves only when a test says so.
// Installed while it lives.
class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }

    // Qt takes two turns of the event loop with a tick between them to start an animation, and
    // counts its time from that tick. Call this after something starts an animation.
    void startPending()
    {
        QCoreApplication::processEvents();
        advanceBy(1);
        QCoreApplication::processEvents();
    }

    void advanceBy(qint64 milliseconds)
    {
        m_elapsed += milliseconds;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
};
