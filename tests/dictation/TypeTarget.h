#pragma once

#include <QByteArray>
#include <QProcess>

// The target window of a test, a real X client in a process of its own: started, it has the keyboard focus,
// and it hands back the bytes its key presses gave it.
class TypeTarget {
public:
    TypeTarget();
    ~TypeTarget();

    // Whether the window has the keyboard focus (false when it could not start).
    bool focused() const { return m_focused; }
    // Everything received up to the first Escape byte, which a test types last; waits for it.
    QByteArray receivedUntilEscape();
    // What arrived so far, without waiting (the caller runs the event loop).
    QByteArray receivedSoFar();

private:
    bool readMore();

    QProcess m_process;
    QByteArray m_received;
    bool m_focused = false;
};
