/*
 * Opens the sound server connection, turns its errors into app values and makes an asynchronous
 * query look synchronous. The caller's thread sleeps in wait while the callback fills a structure
 * on the caller's stack.
 */
#include "PulseSession.h"

#include <pulse/pulseaudio.h>

Result<std::shared_ptr<PulseSession>> PulseSession::connect()
{
    auto connection = sottovox::PulseConnection::connect();
    if (!connection)
        return AppError{QStringLiteral("SoundServer"), -1, QString::fromStdString(connection.error().message()), {}};
    return std::shared_ptr<PulseSession>(new PulseSession(std::move(connection.value())));
}

AppError PulseSession::error(const QString& what) const
{
    return AppError{QStringLiteral("SoundServer"), pa_context_errno(context()),
                    what + QStringLiteral(": ") + QString::fromStdString(m_connection->lastError()), {}};
}

std::optional<int> PulseSession::sourceChannels(const QString& source)
{
    struct Query {
        pa_threaded_mainloop* mainloop;
        std::optional<int> channels;
    } query{mainloop(), std::nullopt};
    auto found = [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* q = static_cast<Query*>(data);
        // The end-of-list call and a failed lookup carry no info, so an unknown source leaves the
        // count empty.
        if (!eol && info)
            q->channels = info->sample_spec.channels;
        signal(q->mainloop);
    };
    QByteArray name = source.isEmpty() ? QByteArrayLiteral("@DEFAULT_SOURCE@") : source.toUtf8();
    // Taken before the request, so the callback cannot run on the event thread until wait gives up
    // the lock.
    Lock lock(*this);
    wait(pa_context_get_source_info_by_name(context(), name.constData(), found, &query));
    return query.channels;
}
