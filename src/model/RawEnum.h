#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// Stored enumerations carry one fixed raw text per case. Each enumeration specialises
// RawEnumTraits with its table (declaration order) and whether it can list its cases.
template <typename E>
struct RawEnumTraits;

template <typename E>
QString rawValue(E value)
{
    for (const auto& [item, text] : RawEnumTraits<E>::table)
        if (item == value)
            return QString::fromUtf8(text);
    return {};
}

// Only an exact match (case and spaces included) gives a value.
template <typename E>
std::optional<E> fromRawValue(const QString& text)
{
    for (const auto& [item, raw] : RawEnumTraits<E>::table)
        if (text == QLatin1String(raw))
            return item;
    return std::nullopt;
}

template <typename E>
QList<E> allCases()
{
    static_assert(RawEnumTraits<E>::listable, "this enumeration does not list its cases");
    QList<E> cases;
    for (const auto& entry : RawEnumTraits<E>::table)
        cases.append(entry.first);
    return cases;
}

// Decodes a stored raw value, falling back when the text names no case.
template <typename E>
E fromRawValueOr(const QString& text, E fallback)
{
    return fromRawValue<E>(text).value_or(fallback);
}

#define SCRIVORA_RAW_ENUM(Enum, isListable, count, ...)                                   \
    template <>                                                                           \
    struct RawEnumTraits<Enum> {                                                          \
        static constexpr bool listable = isListable;                                      \
        static constexpr std::array<std::pair<Enum, const char*>, count> table{{__VA_ARGS__}}; \
    }
