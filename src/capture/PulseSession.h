#pragma once

#include "model/Result.h"

#include <memory>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio service) with its own event thread.
class PulseSession {
public:
    static Result<std::shared_ptr<PulseSession>> connect();
    ~PulseSession();
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }
    QString lastError() const;
    // The channel count of a source (the default source for an empty name); none when it is unknown.
    std::optional<int> sourceChannels(const QString& source);
    AppError error(const QString& what) const;

    // Holds the event thread's lock; every call on the session's objects happens under it.
    class Lock {
    public:
        explicit Lock(const PulseSession& session);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Under the lock: waits until the operation is done, then releases it.
    void wait(pa_operation* operation) const;
    // Wakes the waiting thread; every callback of the session calls it.
    static void signal(void* mainloop);

private:
    PulseSession(pa_threaded_mainloop* mainloop, pa_context* context) : m_mainloop(mainloop), m_context(context) {}

    pa_threaded_mainloop* m_mainloop;
    pa_context* m_context;
};
