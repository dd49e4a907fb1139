/*
 * Runs the target window's program as a child process and gathers its standard output in one
 * buffer. The constructor waits for the line that reports the focus and takes it out, so that
 * later reads see only key bytes. Waiting reads go through readMore, whose false on a timeout or
 * an ended process stops their loops.
 */
#include "TypeTarget.h"

#include "HangCeiling.h"

namespace {
const QByteArray focusedLine = "focused\n";
}

TypeTarget::TypeTarget()
{
    m_process.start(QStringLiteral(TYPE_TARGET), {});
    while (!m_received.contains(focusedLine) && readMore()) {
    }
    m_focused = m_received.contains(focusedLine);
    m_received.remove(0, m_received.indexOf(focusedLine) + focusedLine.size());
}

TypeTarget::~TypeTarget()
{
    m_process.kill();
    m_process.waitForFinished(hangCeilingMs);
}

bool TypeTarget::readMore()
{
    if (!m_process.waitForReadyRead(hangCeilingMs))
        return false;
    m_received += m_process.readAllStandardOutput();
    return true;
}

QByteArray TypeTarget::receivedUntilEscape()
{
    while (!m_received.contains('\x1b') && readMore()) {
    }
    const qsizetype end = m_received.indexOf('\x1b');
    // No Escape came before the wait ended: what did arrive is returned and also stays in the
    // buffer.
    if (end < 0)
        return m_received;
    const QByteArray before = m_received.left(end);
    // Bytes after the Escape stay for the next call: "ab", Escape, "c" returns "ab" and keeps "c".
    m_received.remove(0, end + 1);
    return before;
}

QByteArray TypeTarget::receivedSoFar()
{
    m_received += m_process.readAllStandardOutput();
    return m_received;
}
