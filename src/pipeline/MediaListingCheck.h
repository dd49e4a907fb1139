#pragma once

#include <QString>

#include <optional>

// What ffmpeg's description of an input tells about a run on it: a plainer reason when its conversion
// failed, and a warning when less of it was heard than it lasts.
class MediaListingCheck {
public:
    // Why a file so described cannot be converted, when the description says: nothing ffmpeg can read, or
    // no sound among its streams.
    static std::optional<QString> failureReason(const QString& listing);
    // A warning when heardSeconds falls short of the length the description gives.
    static std::optional<QString> shortfall(const QString& listing, double heardSeconds);
};
