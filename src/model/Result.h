#pragma once

#include "model/AppError.h"

#include <optional>
#include <utility>
#include <variant>

// A value or the error that prevented it.
template <typename T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(AppError error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(m_state); }
    T& value() & { return std::get<T>(m_state); }
    // By value, so `for (x : make().value())` does not iterate a destroyed temporary.
    T value() && { return std::get<T>(std::move(m_state)); }
    const AppError& error() const { return std::get<AppError>(m_state); }

private:
    std::variant<T, AppError> m_state;
};

// The outcome of an operation that gives nothing back.
using Status = std::optional<AppError>;
