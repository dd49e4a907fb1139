#pragma once

#include <QObject>

// The kinds of line in the flattened job list.
namespace JobRowKind {
Q_NAMESPACE

enum Kind {
    dayHeader,
    batchHeader,
    member,
    job,
    divider,
};
Q_ENUM_NS(Kind)

} // namespace JobRowKind
