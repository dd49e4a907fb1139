/*
 * Sets up a PulseAudio context with its own event thread, and the lock, wait and signal for
 * working with it. connect blocks until the context is ready or has failed. After that a caller
 * takes a Lock, starts an operation and passes it to wait, which sleeps until the operation's
 * callback calls signal.
 */
#include "PulseConnection.h"

#include <pulse/pulseaudio.h>

namespace sottovox {

PulseConnection::Lock::Lock(const PulseConnection& connection) : m_mainloop(connection.mainloop())
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseConnection::signal(void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

Result<std::unique_ptr<PulseConnection>, WhisperError> PulseConnection::connect()
{
    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    pa_context* context = mainloop ? pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Scrivora") : nullptr;
    if (!context) {
        if (mainloop)
            pa_threaded_mainloop_free(mainloop);
        return WhisperError(WhisperError::Kind::microphoneUnavailable, "Unable to reach the sound server");
    }
    // From here the destructor frees both objects on an early return; before this they are freed
    // by hand.
    std::unique_ptr<PulseConnection> connection(new PulseConnection(mainloop, context));
    // Set before the thread starts, so no state change can slip by and no lock is needed yet.
    pa_context_set_state_callback(
        context, [](pa_context*, void* loop) { signal(loop); }, mainloop);
    // The flag makes the call fail instead of starting a server when none is running.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start(mainloop) < 0)
        return WhisperError(WhisperError::Kind::microphoneUnavailable,
                            "Unable to reach the sound server: " + connection->lastError());
    Lock lock(*connection);
    // The context may already be ready by the time the lock is taken, so the state is checked
    // before the first wait.
    while (true) {
        pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            return WhisperError(WhisperError::Kind::microphoneUnavailable,
                                "Unable to reach the sound server: " + connection->lastError());
        pa_threaded_mainloop_wait(mainloop);
    }
    return connection;
}

PulseConnection::~PulseConnection()
{
    // Stopping the thread first means no callback runs during the teardown. It joins the thread,
    // so the caller must not hold the lock.
    pa_threaded_mainloop_stop(m_mainloop);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_mainloop);
}

std::string PulseConnection::lastError() const
{
    return pa_strerror(pa_context_errno(m_context));
}

void PulseConnection::wait(pa_operation* operation) const
{
    // Null means the request was not started, so no callback will come.
    if (!operation)
        return;
    // A signal may belong to something else, so the state is checked again after each wakeup.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(m_mainloop);
    pa_operation_unref(operation);
}

} // namespace sottovox
