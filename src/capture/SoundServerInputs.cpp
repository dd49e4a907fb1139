/*
 * Asks the sound server for its input devices and its default input over a connection that is made
 * on demand and kept. session() hands out the kept connection or makes one. Each query passes a
 * struct on the stack to a callback, which fills it and signals the waiting caller. listInputs()
 * drops the connection once it finds it lost, and the next call connects again.
 */
#include "SoundServerInputs.h"

#include "model/Console.h"

#include <pulse/pulseaudio.h>

namespace {

struct Listing {
    pa_threaded_mainloop* mainloop;
    QList<AudioDevice> devices;
};

void addSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    // End of list or error: info holds no source, and the waiting listInputs() has to be woken.
    if (eol) {
        PulseSession::signal(listing->mainloop);
        return;
    }
    // A source with a valid sink index here is the monitor of an output, not a microphone.
    if (info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    listing->devices.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
}

struct DefaultSource {
    pa_threaded_mainloop* mainloop;
    QString name;
};

void readDefaultSource(pa_context*, const pa_server_info* info, void* data)
{
    auto* query = static_cast<DefaultSource*>(data);
    // info is null when the query failed. The signal below is sent in that case too, or the caller
    // would go on waiting.
    if (info && info->default_source_name)
        query->name = QString::fromUtf8(info->default_source_name);
    PulseSession::signal(query->mainloop);
}

} // namespace

QList<AudioDevice> SoundServerInputs::audioInputs() const
{
    Result<QList<AudioDevice>> inputs = listInputs();
    if (!inputs) {
        printLine("Could not list the microphones: " + inputs.error().localizedDescription());
        return {};
    }
    return std::move(inputs).value();
}

Result<std::shared_ptr<PulseSession>> SoundServerInputs::session() const
{
    if (!m_session) {
        Result<std::shared_ptr<PulseSession>> session = PulseSession::connect();
        if (!session)
            return session.error();
        m_session = session.value();
    }
    return m_session;
}

Result<QList<AudioDevice>> SoundServerInputs::listInputs() const
{
    if (Result<std::shared_ptr<PulseSession>> connected = session(); !connected)
        return connected.error();
    Listing listing{m_session->mainloop(), {}};
    {
        PulseSession::Lock lock(*m_session);
        m_session->wait(pa_context_get_source_info_list(m_session->context(), addSource, &listing));
    }
    // A connection lost midway would otherwise pass for a short or empty list.
    if (pa_context_get_state(m_session->context()) != PA_CONTEXT_READY) {
        // The error is taken from the session before the reset lets go of it.
        AppError failed = m_session->error(QStringLiteral("Unable to reach the sound server"));
        m_session.reset();
        return failed;
    }
    return listing.devices;
}

// Without a server there is no default; listing the inputs says why.
QString SoundServerInputs::defaultInputID() const
{
    if (!session())
        return {};
    DefaultSource query{m_session->mainloop(), {}};
    PulseSession::Lock lock(*m_session);
    m_session->wait(pa_context_get_server_info(m_session->context(), readDefaultSource, &query));
    // Stays empty when the server names no default source.
    return query.name;
}
