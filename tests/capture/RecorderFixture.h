#pragma once

#include "FakeScheduler.h"
#include "MediaProbe.h"
#include "PulseServer.h"

#include "capture/AppItem.h"
#include "model/AudioInputProvider.h"
#include "model/ModelContext.h"
#include "model/SystemSettingVM.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class AppAudioRecordingVM;
class AudioRecordingVM;

#include <functional>
#include <memory>
#include <optional>

class ServerInputs : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override
    {
        return {{"scrivora_quiet.monitor", "Silent Microphone"}, {"scrivora_sink.monitor", "Monitor of the Sink"}};
    }
};

// Two 440 Hz tones at half scale: a sine source, which hands out 2-s blocks whatever fragment it is asked
// for (as a source with a fixed latency of its own does), and the monitor of a sink a sine plays into, which
// hands out the small fragments asked for.
class ToneInputs : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override
    {
        return {{"scrivora_sine", "Sine Source"}, {"scrivora_tone.monitor", "Monitor of the Tone Sink"}};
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
    // Adds the sources ToneInputs lists.
    void addToneSources() const;
    // The wall-clock seconds a recording's own length lies within.
    struct Span {
        double shortest = 0;
        double longest = 0;
    };
    // Starts a recording, lets it run for the given time and stops it. A start that fails stops nothing.
    static std::optional<Span> record(const std::function<bool()>& start, int milliseconds, const std::function<void()>& stop);
    // The application of that client name once the sound server lists it playing.
    static std::optional<AppItem> waitForApp(const QString& name);
    // After Stop: waits until the file holds the sound the source still had and is complete.
    static void awaitFile(const AudioRecordingVM& recorder);
    static void awaitFile(AppAudioRecordingVM& recorder);
    // A track recorded from a tone source holds the tone without a gap and lasts as long as the recording.
    static void expectUnbrokenTone(const QString& path, int track, Span recorded);
    // An idle null sink hands its monitor almost nothing, so the silent microphone gets silence played into it.
    std::unique_ptr<QProcess> m_quietMic;

    QTemporaryDir m_folder;
    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<ModelContext> m_context;
    FakeScheduler m_clock;
    std::unique_ptr<SystemSettingVM> m_settings;
    ServerInputs m_inputs;
};
