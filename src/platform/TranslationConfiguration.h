#pragma once

#include <QString>

#include <optional>

// The languages of a requested session and a renewal mark: a renewed configuration is served again even
// when its languages are unchanged.
struct TranslationConfiguration {
    std::optional<QString> source;
    std::optional<QString> target;
    quint64 renewal = 0;

    void invalidate() { ++renewal; }
};
