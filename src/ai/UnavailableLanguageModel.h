#pragma once

#include "ai/OnDeviceLanguageModel.h"

// This system's on-device model: there is none.
class UnavailableLanguageModel : public OnDeviceLanguageModel {
public:
    bool isSupported() const override { return false; }
    void respond(const QString& instructions, const QString& prompt, double temperature, Completion done) override;
};
