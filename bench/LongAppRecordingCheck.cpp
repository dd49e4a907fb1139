// A long application recording as a user makes one, on a private sound server: a player plays a tone, is
// paused twice (stopped with SIGSTOP, so its stream runs dry as a paused player's does) and restarted once
// as a new process, and the microphone track is the sink's monitor, so it hears the player too. At the end
// it prints each track's length against the recording's and the moments the player's sound stopped and
// started on each track, which must agree.
//   long_app_recording_check [MINUTES]    (10 by default; the schedule scales with it)
#include "MediaProbe.h"
#include "PulseServer.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/PulseSession.h"
#include "capture/RunningApplications.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <cstdio>

namespace {

class SinkMonitor : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override { return {{"scrivora_sink.monitor", "Monitor of the Sink"}}; }
};

std::optional<AppItem> findPlayer(qint64 processId)
{
    auto session = PulseSession::connect();
    for (int i = 0; session && i < 100; ++i) {
        auto apps = RunningApplications::list(*session.value());
        for (const AppItem& app : apps ? apps.value() : QList<AppItem>())
            if (app.processId == processId)
                return app;
        QTest::qWait(100);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? QString(argv[1]).toDouble() : 10.0;
    const int unit = int(minutes * 60000 / 20); // the schedule in twentieths of the recording
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder.path() + "/config").toUtf8());
    QCoreApplication::setApplicationName("long_app_recording_check");
    PulseServer sound(folder.path() + "/pulse");
    if (!sound.ready())
        return 2;
    auto context = ModelContext::open(folder.path() + "/default.store", std::make_shared<SecretFileStore>(folder.path() + "/secrets.json"));
    if (!context)
        return 3;
    SinkMonitor inputs;
    SystemSettingVM settings(*context.value(), Scheduler::system(), inputs);
    QDir().mkpath(folder.path() + "/Recordings");
    settings.setAudioSavePath(QUrl::fromLocalFile(folder.path() + "/Recordings"));
    const QString tone = MediaProbe::tone(folder.filePath("tone.wav"), minutes * 60 + 60, 0.5);
    auto background = sound.play(MediaProbe::tone(folder.filePath("silence.wav"), minutes * 60 + 60, 0), "Background");

    auto player = sound.play(tone, "Player");
    std::optional<AppItem> chosen = findPlayer(player->processId());
    if (!chosen)
        return 4;
    AppAudioRecordingState state;
    AppAudioRecordingVM recorder(settings, state, Scheduler::system(), inputs);
    recorder.setSelectedApp(chosen);
    recorder.setUseMic(true);
    recorder.setSelectedMicID("scrivora_sink.monitor");
    QElapsedTimer recording;
    recording.start();
    recorder.startAppAudioRecording();
    const double started = recording.elapsed() / 1000.0;
    if (!state.isRecording())
        return 5;
    auto at = [&](int twentieths) { QTest::qWait(int(std::max<qint64>(0, twentieths * qint64(unit) - recording.elapsed()))); };
    auto say = [&](const char* what) { std::printf("%8.3f s  %s\n", recording.elapsed() / 1000.0, what), std::fflush(stdout); };
    at(4);
    ::kill(pid_t(player->processId()), SIGSTOP), say("player paused");
    at(5);
    ::kill(pid_t(player->processId()), SIGCONT), say("player resumed");
    at(9);
    player.reset(), say("player quit");
    at(10);
    player = sound.play(tone, "Player"), say("player started again");
    at(14);
    ::kill(pid_t(player->processId()), SIGSTOP), say("player paused");
    at(15);
    ::kill(pid_t(player->processId()), SIGCONT), say("player resumed");
    at(20);
    const double stopping = recording.elapsed() / 1000.0;
    recorder.stopAppAudioRecording();
    say("recording stopped");
    // The recording's own start and end lie inside the calls that start and stop it.
    const double shortest = stopping - started;
    const double longest = recording.elapsed() / 1000.0;

    const QString path = recorder.recordedFilePath();
    std::printf("file %s, recorded between %.3f and %.3f s\n", qPrintable(path), shortest, longest);
    QList<QList<MediaProbe::Run>> tracks;
    for (int track = 0; track < 2; ++track) {
        const QList<float> samples = MediaProbe::samples(path, track);
        const double length = samples.size() / 44100.0;
        std::printf("track %d: %.3f s (%+.3f s against the shortest, %+.3f s against the longest)\n", track, length,
                    length - shortest, length - longest);
        tracks << MediaProbe::soundRuns(samples);
    }
    std::printf("stretches of sound, application then microphone, and the differences of their ends:\n");
    for (qsizetype i = 0; i < std::max(tracks[0].size(), tracks[1].size()); ++i) {
        const MediaProbe::Run fromApp = tracks[0].value(i, {-1, -1});
        const MediaProbe::Run fromMic = tracks[1].value(i, {-1, -1});
        std::printf("  %9.3f-%9.3f  %9.3f-%9.3f  %+7.3f %+7.3f\n", fromApp.start, fromApp.end, fromMic.start, fromMic.end,
                    fromApp.start - fromMic.start, fromApp.end - fromMic.end);
    }
    return 0;
}
