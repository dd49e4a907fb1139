#pragma once

#include "OfflineFailure.h"

#include <optional>
#include <utility>
#include <variant>

namespace marlowave {

// A value of an offline run's step, or the failure that kept it from being made.
template <typename T>
class OfflineResult {
public:
    OfflineResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    OfflineResult(OfflineFailure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}
    OfflineResult(OfflineDiarizationError error) : m_state(std::in_place_index<1>, std::move(error)) {}
    OfflineResult(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return m_state.index() == 0; }
    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const OfflineFailure& failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, OfflineFailure> m_state;
};

// Success carries nothing; a failure its reason.
using OfflineStatus = std::optional<OfflineFailure>;

}
