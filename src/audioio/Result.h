/*
 * Holds either a value or an error in one variant, told apart by position.
 */
#pragma once

#include <utility>
#include <variant>

namespace audioio {

// A value, or the error that kept it from being made.
template <typename T, typename E>
class Result {
public:
    // Not explicit, so a function can return a bare value or a bare error.
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Throws std::bad_variant_access on a failed result, so test ok() first.
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const E& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

} // namespace audioio
