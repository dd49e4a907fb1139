#pragma once

#include "ai/OnDeviceLanguageModel.h"

#include <QStringList>

// An on-device model that records what it was asked and answers with a set reply or error.
class FakeLanguageModel : public OnDeviceLanguageModel {
public:
    bool isSupported() const override { return true; }
    void respond(const QString& given, const QString& prompt, double temperature, Completion done) override
    {
        instructions.append(given);
        prompts.append(prompt);
        temperatures.append(temperature);
        done(reply);
    }

    Result<QString> reply = QString("An answer");
    QStringList instructions;
    QStringList prompts;
    QList<double> temperatures;
};
