// A recorder in a process of its own, for tests that kill it part-way through a recording:
//   recording_process microphone SOURCE FOLDER APP-NAME
//   recording_process application CLIENT FOLDER APP-NAME
// The microphone recorder records SOURCE; the application recorder records the playing client named
// CLIENT with the silent microphone as a second track. Recordings go to FOLDER/Recordings; settings are
// kept under APP-NAME, so the test reads what this process remembered. Once the recording runs it prints
// "started BEFORE AFTER", the steady clock's microseconds around the start (the recording's own start lies
// between them), then "recording PATH", and records until it is killed.
#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"
#include "capture/PulseSession.h"
#include "capture/RecordingTimeline.h"
#include "capture/RunningApplications.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"

#include "HangCeiling.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace {

void announce(qint64 beforeUs, const QString& path)
{
    std::printf("started %lld %lld\nrecording %s\n", static_cast<long long>(beforeUs),
                static_cast<long long>(RecordingTimeline::steadyNowUs()), qPrintable(path));
    std::fflush(stdout);
}

std::optional<AppItem> findClient(const QString& name)
{
    auto session = PulseSession::connect();
    for (QDeadlineTimer deadline(hangCeilingMs); session && !deadline.hasExpired();) {
        auto apps = RunningApplications::list(*session.value());
        for (const AppItem& app : apps ? apps.value() : QList<AppItem>())
            if (app.name == name)
                return app;
        QThread::msleep(100);
    }
    return std::nullopt;
}

// The silent microphone and the recorded device.
class Inputs : public AudioInputProvider {
public:
    explicit Inputs(QString device) : m_device(std::move(device)) {}
    QList<AudioDevice> audioInputs() const override
    {
        return {{"scrivora_quiet.monitor", "Silent Microphone"}, {m_device, m_device}};
    }

private:
    QString m_device;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const QString mode = argv[1], device = argv[2], folder = argv[3];
    QCoreApplication::setApplicationName(argv[4]);
    QDir().mkpath(folder);
    auto context = ModelContext::open(folder + "/process.store", std::make_shared<SecretFileStore>(folder + "/secrets.json"));
    if (!context)
        return 3;
    Inputs inputs(device);
    SystemSettingVM settings(*context.value(), Scheduler::system(), inputs);
    QDir().mkpath(folder + "/Recordings");
    settings.setAudioSavePath(QUrl::fromLocalFile(folder + "/Recordings"));

    AudioRecordingVM microphone(settings, Scheduler::system(), inputs);
    AppAudioRecordingState state;
    AppAudioRecordingVM application(settings, state, Scheduler::system(), inputs);
    if (mode == "microphone") {
        microphone.selectMic(device);
        const qint64 before = RecordingTimeline::steadyNowUs();
        microphone.startMicRecording();
        if (!microphone.isRecording())
            return 4;
        announce(before, microphone.audioPath());
    } else {
        std::optional<AppItem> client = findClient(device);
        if (!client)
            return 5;
        application.setSelectedApp(client);
        application.setUseMic(true);
        application.setSelectedMicID("scrivora_quiet.monitor");
        const qint64 before = RecordingTimeline::steadyNowUs();
        application.startAppAudioRecording();
        if (!state.isRecording())
            return 6;
        announce(before, application.recordedFilePath());
    }
    return app.exec();
}
