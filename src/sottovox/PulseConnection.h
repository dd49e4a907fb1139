#pragma once

#include "Result.h"
#include "WhisperError.h"

#include <memory>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace sottovox {

// A connection to the sound server (PulseAudio, or PipeWire's PulseAudio service) with its own event thread.
class PulseConnection {
public:
    static Result<std::unique_ptr<PulseConnection>, WhisperError> connect();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }
    std::string lastError() const;

    // Holds the event thread's lock; every call into the connection's objects happens under it.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Waits, under the lock, until the operation is done, then releases it.
    void wait(pa_operation* operation) const;
    // Wakes the waiting thread; the callback of every operation and state change calls it.
    static void signal(void* mainloop);

private:
    PulseConnection(pa_threaded_mainloop* mainloop, pa_context* context) : m_mainloop(mainloop), m_context(context) {}

    pa_threaded_mainloop* m_mainloop;
    pa_context* m_context;
};

} // namespace sottovox
