#pragma once

#include "model/Result.h"

#include <QString>

#include <functional>
#include <memory>

// The system's on-device language model: one fresh session per call, made with the instructions,
// asked once. Linux has none, so the system's model reports itself unsupported.
class OnDeviceLanguageModel {
public:
    using Completion = std::function<void(Result<QString>)>;

    virtual ~OnDeviceLanguageModel() = default;

    // False where the system offers no on-device model at all; callers then take their older-system branch.
    virtual bool isSupported() const = 0;
    // done gets the whole reply text or the session's error, on the caller's thread.
    virtual void respond(const QString& instructions, const QString& prompt, double temperature, Completion done) = 0;

    static std::shared_ptr<OnDeviceLanguageModel> systemDefault();
};
