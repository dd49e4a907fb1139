/*
 * Subscribes to the sound server and passes its news on as Qt signals. The callback runs on the
 * server connection's thread, where post() collects kinds in m_pending and queues one deliver()
 * call. deliver() runs on this object's thread, takes the collected kinds and emits.
 */
#include "SoundServerEvents.h"

#include <pulse/pulseaudio.h>

#include <utility>

SoundServerEvents::SoundServerEvents(QObject* parent) : QObject(parent) {}

SoundServerEvents::~SoundServerEvents()
{
    if (!m_session)
        return;
    // With the lock held no callback is running, so once it is cleared none can reach this object
    // after its destruction.
    PulseSession::Lock lock(*m_session);
    pa_context_set_subscribe_callback(m_session->context(), nullptr, nullptr);
}

Status SoundServerEvents::start()
{
    if (m_session)
        return std::nullopt;
    Result<std::shared_ptr<PulseSession>> session = PulseSession::connect();
    if (!session)
        return session.error();
    std::shared_ptr<PulseSession> connected = session.value();
    // Declared after connected, so on an early return the lock is released before the session can
    // go.
    PulseSession::Lock lock(*connected);
    auto onEvent = [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
        // Changes (volume, corking) are not news here; streams and devices that come and go are.
        const int what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (what != PA_SUBSCRIPTION_EVENT_NEW && what != PA_SUBSCRIPTION_EVENT_REMOVE)
            return;
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            static_cast<SoundServerEvents*>(self)->post(playbackStreams);
        else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE)
            static_cast<SoundServerEvents*>(self)->post(inputDevices);
    };
    // Set before subscribing, so the first event already finds its receiver.
    pa_context_set_subscribe_callback(connected->context(), onEvent, this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE);
    pa_operation* subscribed = pa_context_subscribe(
        connected->context(), mask, [](pa_context*, int, void* loop) { PulseSession::signal(loop); },
        connected->mainloop());
    if (!subscribed) {
        pa_context_set_subscribe_callback(connected->context(), nullptr, nullptr);
        return connected->error(QStringLiteral("Could not follow the sound server's devices"));
    }
    connected->wait(subscribed);
    // The lock refers to the session itself, not to this pointer, so the move leaves it valid. A
    // deliver() queued meanwhile runs from the event loop, after m_session is set.
    m_session = std::move(connected);
    return std::nullopt;
}

void SoundServerEvents::post(int kind)
{
    // A nonzero old value means a delivery is already queued. A stream event (1) followed by a
    // device event (2) leaves 3 and a single call.
    if (std::exchange(m_pending, m_pending | kind))
        return;
    QMetaObject::invokeMethod(this, &SoundServerEvents::deliver, Qt::QueuedConnection);
}

void SoundServerEvents::deliver()
{
    int kinds = 0;
    {
        // The lock covers just the exchange; the signals go out after it, so slots don't hold up
        // the server's thread and may take the lock themselves.
        PulseSession::Lock lock(*m_session);
        kinds = std::exchange(m_pending, 0);
    }
    if (kinds & playbackStreams)
        emit playbackStreamsChanged();
    if (kinds & inputDevices)
        emit inputDevicesChanged();
}
