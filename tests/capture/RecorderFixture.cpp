/*
 * Gives each recorder test its own sound server, settings and recordings folder, plus helpers that
 * play tones, wait for results and judge the finished file. Waiting is done through the Qt event
 * loop, so recorders on the test's thread keep working meanwhile. A test stops its recorder, calls
 * awaitFile and only then reads the file. The Span that record returns is what expectUnbrokenTone
 * measures that file against.
 */
#include "RecorderFixture.h"

#include "HangCeiling.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"
#include "capture/PulseSession.h"
#include "capture/RunningApplications.h"
#include "model/SecretFileStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

void RecorderFixture::SetUp()
{
    // Comes first because its constructor points PULSE_SERVER at the private socket, which every
    // later client of the test inherits.
    m_server = std::make_unique<PulseServer>(m_folder.path() + "/pulse");
    ASSERT_TRUE(m_server->ready()) << "the private sound server did not start";
    m_context = std::move(ModelContext::open(m_folder.path() + "/default.store",
                                             std::make_shared<SecretFileStore>(m_folder.path() + "/secrets.json"))
                              .value());
    // Played with amplitude 0, so the mono microphone has a client feeding it and still stays
    // silent.
    m_quietMic = m_server->play(MediaProbe::tone(m_folder.filePath("silence.wav"), 60, 0), "Silence", "scrivora_quiet");
    m_settings = std::make_unique<SystemSettingVM>(*m_context, m_clock, m_inputs);
    QDir().mkpath(recordings());
    m_settings->setAudioSavePath(QUrl::fromLocalFile(recordings()));
}

QStringList RecorderFixture::recordedFiles() const
{
    return QDir(recordings()).entryList(QDir::Files);
}

void RecorderFixture::capture(int milliseconds)
{
    // Keeps handling events while it waits; a plain sleep would hold up timers and callbacks on
    // this thread.
    QTest::qWait(milliseconds);
}

std::unique_ptr<QProcess> RecorderFixture::playTone(const QString& client, double amplitude, int frequency)
{
    // Client and frequency form the file name, such as ToneMaker440.wav, so different players do
    // not overwrite each other's tone.
    QString file = MediaProbe::tone(m_folder.filePath(client + QString::number(frequency) + ".wav"), 30, amplitude, frequency);
    return m_server->play(file, client);
}

void RecorderFixture::addToneSources() const
{
    // The null sink has to be loaded before the sine that plays into it.
    for (const QStringList& module : {QStringList{"module-sine-source", "source_name=scrivora_sine", "frequency=440"},
                                      QStringList{"module-null-sink", "sink_name=scrivora_tone", "channels=1"},
                                      QStringList{"module-sine", "sink=scrivora_tone", "frequency=440"}})
        ASSERT_EQ(QProcess::execute("pactl", QStringList{"load-module"} + module), 0) << module.join(' ').toStdString();
}

// Brackets the recording's true length. If start returns at 0.3 s, stop is called at 7.3 s and
// returns at 7.5 s, the span is 7.0 to 7.5 s. Returns nothing if the start fails, and stop is then
// not called.
std::optional<RecorderFixture::Span> RecorderFixture::record(const std::function<bool()>& start, int milliseconds,
                                                            const std::function<void()>& stop)
{
    // The recording's own start and end lie inside the calls that start and stop it.
    QElapsedTimer wall;
    wall.start();
    if (!start())
        return std::nullopt;
    const double started = wall.elapsed() / 1000.0;
    capture(milliseconds);
    const double stopping = wall.elapsed() / 1000.0;
    stop();
    return Span{stopping - started, wall.elapsed() / 1000.0};
}

std::optional<AppItem> RecorderFixture::waitForApp(const QString& name)
{
    auto session = PulseSession::connect();
    if (!session)
        return std::nullopt;
    // Lists afresh every 100 ms, since a player shows up some time after its process starts. A
    // failed listing counts as empty and is tried again.
    for (QDeadlineTimer deadline(hangCeilingMs); !deadline.hasExpired(); QTest::qWait(100)) {
        auto apps = RunningApplications::list(*session.value());
        for (const AppItem& app : apps ? apps.value() : QList<AppItem>())
            if (app.name == name)
                return app;
    }
    return std::nullopt;
}

void RecorderFixture::awaitFile(const AudioRecordingVM& recorder)
{
    // Stopping only begins the end of a recording; the file is complete once isFinishing() turns
    // false.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.isFinishing(); }, hangCeilingMs)) << "the file was never finished";
}

void RecorderFixture::awaitFile(AppAudioRecordingVM& recorder)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.state().isFinishing(); }, hangCeilingMs))
        << "the file was never finished";
}

void RecorderFixture::expectUnbrokenTone(const QString& path, int track, Span recorded)
{
    const QList<float> samples = MediaProbe::samples(path, track);
    // Samples are counted at 44100 a second, so 308700 of them make 7 s.
    const double length = samples.size() / 44100.0;
    // A span of 7.0 to 7.5 s accepts a file of 6.9 to 7.6 s.
    EXPECT_GE(length, recorded.shortest - 0.1) << "recorded " << recorded.shortest << " to " << recorded.longest << " s";
    EXPECT_LE(length, recorded.longest + 0.1) << "recorded " << recorded.shortest << " to " << recorded.longest << " s";
    // 20 ms: what a listener hears as a dropout.
    EXPECT_LE(MediaProbe::longestQuiet(samples), 0.02);
    // Up to 2 s at the start may be quiet: a new monitor hears its sink after the block in hand. The end holds
    // the tone up to the stop, though a source hands out its block only once the block is due.
    const QList<MediaProbe::Run> runs = MediaProbe::soundRuns(samples);
    ASSERT_FALSE(runs.isEmpty()) << "no tone";
    // Measured from the first tone to the last, so a recording of at least 7 s must span 5 s or
    // more.
    EXPECT_GE(runs.last().end - runs.first().start, recorded.shortest - 2.0);
    // 50 ms: the encoder's last two frames, which may fade out when decoded.
    EXPECT_GE(runs.last().end, length - 0.05) << "the file ends with silence";
}
