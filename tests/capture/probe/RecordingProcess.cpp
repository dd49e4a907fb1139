// A recorder in a process of its own, for tests that kill it part-way through a recording:
//   recording_process microphone SOURCE FOLDER APP-NAME
//   recording_process application CLIENT FOLDER APP-NAME
// The microphone recorder records SOURCE; the application recorder records the playing client named
// CLIENT with the silent microphone as a second track. Recordings go to FOLDER/Recordings; settings are
// kept under APP-NAME, so the test reads what this process remembered. Once sound reaches the file it
// prints "recording PATH" and records until it is killed.
#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"
#include "capture/PulseSession.h"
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

void announce(const QString& path)
{
    static bool announced = false;
    if (std::exchange(announced, true))
        return;
    std::printf("recording %s\n", qPrintable(path));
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

class Inputs : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override
    {
        return {{"scrivora_quiet.monitor", "Silent Microphone"}, {"scrivora_sink.monitor", "Monitor of the Sink"}};
    }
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
    Inputs inputs;
    SystemSettingVM settings(*context.value(), Scheduler::system(), inputs);
    QDir().mkpath(folder + "/Recordings");
    settings.setAudioSavePath(QUrl::fromLocalFile(folder + "/Recordings"));

    AudioRecordingVM microphone(settings, Scheduler::system(), inputs);
    AppAudioRecordingState state;
    AppAudioRecordingVM application(settings, state, Scheduler::system(), inputs);
    if (mode == "microphone") {
        microphone.onLevelsUpdate = [&](const QList<double>&) { announce(microphone.audioPath()); };
        microphone.selectMic(device);
        microphone.startMicRecording();
        if (!microphone.isRecording())
            return 4;
    } else {
        std::optional<AppItem> client = findClient(device);
        if (!client)
            return 5;
        application.onLevelsUpdate = [&](const QList<double>&) { announce(application.recordedFilePath()); };
        application.setSelectedApp(client);
        application.setUseMic(true);
        application.setSelectedMicID("scrivora_quiet.monitor");
        application.startAppAudioRecording();
        if (!state.isRecording())
            return 6;
    }
    return app.exec();
}
