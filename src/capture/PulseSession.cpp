#include "PulseSession.h"

#include <pulse/pulseaudio.h>

PulseSession::Lock::Lock(const PulseSession& session) : m_mainloop(session.mainloop())
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseSession::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseSession::signal(void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

Result<std::shared_ptr<PulseSession>> PulseSession::connect()
{
    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Scrivora");
    std::shared_ptr<PulseSession> session(new PulseSession(mainloop, context));
    pa_context_set_state_callback(context, [](pa_context*, void* loop) { signal(loop); }, mainloop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return session->error(QStringLiteral("Could not connect to the sound server"));
    pa_threaded_mainloop_start(mainloop);
    Lock lock(*session);
    for (;;) {
        pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return session;
        if (!PA_CONTEXT_IS_GOOD(state))
            return session->error(QStringLiteral("Could not connect to the sound server"));
        pa_threaded_mainloop_wait(mainloop);
    }
}

PulseSession::~PulseSession()
{
    pa_threaded_mainloop_stop(m_mainloop);
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_mainloop);
}

QString PulseSession::lastError() const
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
}

AppError PulseSession::error(const QString& what) const
{
    return AppError{QStringLiteral("SoundServer"), pa_context_errno(m_context), what + QStringLiteral(": ") + lastError(), {}};
}

void PulseSession::wait(pa_operation* operation) const
{
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    pa_operation_unref(operation);
}

std::optional<int> PulseSession::sourceChannels(const QString& source)
{
    struct Query {
        pa_threaded_mainloop* mainloop;
        std::optional<int> channels;
    } query{m_mainloop, std::nullopt};
    auto found = [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* q = static_cast<Query*>(data);
        if (!eol && info)
            q->channels = info->sample_spec.channels;
        signal(q->mainloop);
    };
    QByteArray name = source.isEmpty() ? QByteArrayLiteral("@DEFAULT_SOURCE@") : source.toUtf8();
    Lock lock(*this);
    wait(pa_context_get_source_info_by_name(m_context, name.constData(), found, &query));
    return query.channels;
}
