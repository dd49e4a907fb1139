#pragma once

#include "FakeScheduler.h"
#include "MediaProbe.h"
#include "PulseServer.h"

#include "model/AudioInputProvider.h"
#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class ServerInputs : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override
    {
        return {{"scrivora_quiet.monitor", "Silent Microphone"}, {"scrivora_sink.monitor", "Monitor of the Sink"}};
    }
};

// A private sound server, a settings store whose recordings folder is a temporary one, and a fake clock.
class RecorderFixture : public ::testing::Test {
protected:
    void SetUp() override;

    QString recordings() const { return m_folder.path() + "/Recordings"; }
    QStringList recordedFiles() const;
    // Lets captured audio arrive for the given wall-clock time.
    static void capture(int milliseconds);
    std::unique_ptr<QProcess> playTone(const QString& client, double amplitude = 0.5, int frequency = 440);
    // An idle null sink hands its monitor almost nothing, so the silent microphone gets silence played into it.
    std::unique_ptr<QProcess> m_quietMic;

    QTemporaryDir m_folder;
    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<ModelContext> m_context;
    FakeScheduler m_clock;
    std::unique_ptr<SystemSettingVM> m_settings;
    ServerInputs m_inputs;
};
