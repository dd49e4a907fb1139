/*
 * Cuts a byte stream into lines and gathers them into a launch request. feed() collects a line
 * across calls in m_line and passes it to readLine(), which fills m_request until the activate
 * line hands it to the launched handler. m_requestBytes counts towards the cap of a request and
 * starts again at zero after a whole message.
 */
#include "app/LaunchRequestReader.h"

#include "platform/InstanceSocket.h"

namespace {

AppError tooLong(const QString& what, qsizetype cap)
{
    return {QStringLiteral("LaunchRequestReader"), 1, QStringLiteral("%1 is longer than %2 bytes").arg(what).arg(cap), {}};
}

} // namespace

Status LaunchRequestReader::feed(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView piece = end < 0 ? bytes : bytes.first(end);
        m_line.append(piece);
        m_requestBytes += piece.size() + (end < 0 ? 0 : 1);
        if (m_line.size() > maxLineBytes)
            return tooLong(QStringLiteral("a line"), maxLineBytes);
        if (m_requestBytes > maxRequestBytes)
            return tooLong(QStringLiteral("a request"), maxRequestBytes);
        if (end < 0)
            return std::nullopt;
        readLine(std::exchange(m_line, {}));
        bytes = bytes.sliced(end + 1);
    }
    return std::nullopt;
}

void LaunchRequestReader::readLine(const QByteArray& line)
{
    if (line.startsWith(LaunchRequest::filePrefix)) {
        m_request.files << QUrl::fromEncoded(line.mid(LaunchRequest::filePrefix.size()));
    } else if (line.startsWith(LaunchRequest::sheetPrefix)) {
        m_request.sheet = QString::fromUtf8(line.mid(LaunchRequest::sheetPrefix.size()));
    } else if (line.startsWith(LaunchRequest::dictatePrefix)) {
        const QString command = QString::fromUtf8(line.mid(LaunchRequest::dictatePrefix.size()));
        // A word other than start, stop or toggle is dropped, and the rest of the request stands.
        if (LaunchRequest::isDictationCommand(command))
            m_request.dictate = command;
    } else if (line.startsWith(InstanceSocket::storedPrefix)) {
        m_requestBytes = 0;
        m_handlers.jobStored(QString::fromUtf8(line.mid(InstanceSocket::storedPrefix.size())));
    } else if (line == LaunchRequest::activateLine) {
        m_requestBytes = 0;
        m_handlers.launched(std::exchange(m_request, {}));
    }
}
