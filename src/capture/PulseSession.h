#pragma once

#include "model/Result.h"
#include "sottovox/PulseConnection.h"

#include <memory>
#include <optional>

// The recorders' connection to the sound server: the speech package's connection, with errors as
// app values and the queries recording needs.
class PulseSession {
public:
    static Result<std::shared_ptr<PulseSession>> connect();

    pa_threaded_mainloop* mainloop() const { return m_connection->mainloop(); }
    pa_context* context() const { return m_connection->context(); }
    AppError error(const QString& what) const;
    // The channel count of a source (the default source for an empty name); none when it is unknown.
    std::optional<int> sourceChannels(const QString& source);

    // Holds the event thread's lock; every call on the session's objects happens under it.
    class Lock : public sottovox::PulseConnection::Lock {
    public:
        explicit Lock(const PulseSession& session) : sottovox::PulseConnection::Lock(*session.m_connection) {}
    };

    // Under the lock: waits until the operation is done, then releases it.
    void wait(pa_operation* operation) const { m_connection->wait(operation); }
    // Wakes the waiting thread; every callback of the session calls it.
    static void signal(void* mainloop) { sottovox::PulseConnection::signal(mainloop); }

private:
    explicit PulseSession(std::unique_ptr<sottovox::PulseConnection> connection) : m_connection(std::move(connection)) {}

    std::unique_ptr<sottovox::PulseConnection> m_connection;
};
