/*
 * Lets a function return either a value or an error directly, since the constructors convert
 * implicitly; callers test the object before asking for its contents.
 */
#pragma once

#include "Error.h"

#include <utility>
#include <variant>

namespace mlrt {

// A value or the error that stopped it.
template <typename T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    explicit operator bool() const { return std::holds_alternative<T>(m_state); }
    // Throws std::bad_variant_access when the result holds an error.
    T& value() { return std::get<T>(m_state); }
    const T& value() const { return std::get<T>(m_state); }
    const Error& error() const { return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// Success carries nothing; failure an error.
class Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)), m_failed(true) {}

    explicit operator bool() const { return !m_failed; }
    const Error& error() const { return m_error; }

private:
    // Only a filler while m_failed is false, so error() has meaning only after a failure.
    Error m_error{Error::Code::invalidInput, {}};
    bool m_failed = false;
};

}
