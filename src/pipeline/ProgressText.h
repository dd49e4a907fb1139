#pragma once

#include <QString>

// What a job's row and page show of its running work: a status text and a fraction from 0 to 1.
struct ProgressText {
    QString text;
    double progress = 0;

    bool operator==(const ProgressText&) const = default;
};
