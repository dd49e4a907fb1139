#pragma once

#include "UnfairLock.h"

#include <memory>
#include <utility>

namespace sottovox {

// One property's value behind its own lock; copies of the wrapper share the lock.
template <typename Value>
class TranscriptionPropertyLock {
public:
    explicit TranscriptionPropertyLock(Value value)
        : m_lock(std::make_shared<UnfairLock>()), m_value(std::move(value))
    {
    }

    Value readValue() const
    {
        return m_lock->withLock([&] { return m_value; });
    }

    void writeValue(Value value)
    {
        m_lock->withLock([&] { m_value = std::move(value); });
    }

    // The change runs on a copy with the lock released, so it may log or call back freely.
    template <typename Change>
    void modifyValue(Change&& change)
    {
        Value copy = readValue();
        change(copy);
        writeValue(std::move(copy));
    }

    // Runs an encoder over the value while the lock is held.
    template <typename Encoder>
    auto encodeWith(Encoder&& encoder) const
    {
        return m_lock->withLock([&] { return encoder(m_value); });
    }

private:
    std::shared_ptr<UnfairLock> m_lock;
    Value m_value;
};

} // namespace sottovox
