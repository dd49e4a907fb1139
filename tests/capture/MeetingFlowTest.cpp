/*
 * Drives a call from detection to a filed recording, with only the clock and the look at the
 * machine faked. Each poll goes through the detector to the flow, which opens a window or, with
 * automatic recording on, asks a second probe before it starts the recorder. The flow's hooks
 * count windows and sheets and collect toasts and jobs, and the tests assert on those records. A
 * test that records calls runMeetingApp first, because the flow picks its application from m_apps.
 */
#include "FakeMeetingProbe.h"
#include "HangCeiling.h"
#include "RecorderFixture.h"
#include "StdoutCapture.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/MeetingDetector.h"
#include "capture/MeetingRecordingFlow.h"
#include "capture/PulseSession.h"
#include "capture/RunningApplications.h"

#include <QTest>

namespace {

// What the flow passed to its job hook, kept so that a test can check it after the recording has
// ended.
struct FiledJob {
    QString path;
    QString appName;
    bool queued;
};

// The detector runs on a fake clock with a fake look at the machine; the recorder records for real.
class MeetingFlowTest : public RecorderFixture {
protected:
    // The order matters: the base class creates the settings that the recorder and the flow are
    // given, and the flow exists before detection starts, so no answer can arrive without it.
    void SetUp() override
    {
        RecorderFixture::SetUp();
        auto owned = std::make_unique<FakeMeetingProbe>();
        // Taken before the move: the detector owns the probe from then on, and this pointer is how
        // a test answers it. It is valid only as long as m_detector lives.
        m_detections = owned.get();
        m_detector = std::make_unique<MeetingDetector>([] { return std::optional<bool>(true); }, std::move(owned), m_clock);
        m_recorder = std::make_unique<AppAudioRecordingVM>(*m_settings, m_state, m_clock, m_inputs);
        MeetingRecordingFlow::Hooks hooks{
            [this] { return m_apps; },
            [this] { ++m_windowsOpened; },
            [this] { ++m_windowsClosed; },
            [this] { ++m_sheetsShown; },
            [this](const QString& text) { m_toasts << text; },
            [this](const QString& path, const QString& name, bool queued) { m_jobs.append({path, name, queued}); },
        };
        m_flow = std::make_unique<MeetingRecordingFlow>(*m_detector, m_calls, *m_recorder, *m_settings, hooks);
        m_detector->startMeetingDetection();
    }

    // A playing client that stands for the meeting application.
    void runMeetingApp(const QString& bundleId)
    {
        // On a second call the assignment destroys the earlier player, and QProcess kills its
        // program with it.
        m_player = playTone("Meeting");
        auto session = PulseSession::connect();
        ASSERT_TRUE(session.ok());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            auto apps = RunningApplications::list(*session.value());
            if (apps.ok() && !apps.value().isEmpty())
                m_apps = apps.value();
            return !m_apps.isEmpty();
        }, hangCeilingMs));
        // Guards first() below, which must not be called on an empty list.
        ASSERT_FALSE(m_apps.isEmpty());
        // Only the identity is replaced. The rest of the entry still describes a client that is
        // really playing, so the recorder has something to record.
        m_apps.first().bundleId = bundleId;
        m_apps.first().name = bundleId == "us.zoom.xos" ? "Zoom" : "Teams";
    }

    // Lets one detection interval pass and answers the check it caused. The first flag of the
    // answer is a Zoom call, the second a Teams call. Exactly one check must be waiting, so a
    // missed or doubled one fails here.
    void poll(MeetingProbe::Answer answer)
    {
        m_clock.advance(MeetingDetector::interval);
        ASSERT_EQ(m_detections->pending.size(), 1u);
        m_detections->answer(answer);
    }

    AppAudioRecordingState m_state;
    FakeMeetingProbe* m_detections = nullptr;
    // Answers the flow's own question, asked just before it records or prepares the sheet. It is
    // separate from m_detections, so a test can tell the two checks apart.
    FakeMeetingProbe m_calls;
    std::unique_ptr<MeetingDetector> m_detector;
    std::unique_ptr<AppAudioRecordingVM> m_recorder;
    std::unique_ptr<MeetingRecordingFlow> m_flow;
    std::unique_ptr<QProcess> m_player;
    // Handed to the flow whenever it asks what is running; empty until runMeetingApp fills it.
    QList<AppItem> m_apps;
    int m_windowsOpened = 0;
    int m_windowsClosed = 0;
    int m_sheetsShown = 0;
    QStringList m_toasts;
    QList<FiledJob> m_jobs;
};

} // namespace

TEST_F(MeetingFlowTest, WithoutAutomaticRecordingTheWindowOpensOncePerMeeting)
{
    EXPECT_FALSE(m_settings->autoStartRecordingForMeetings().value_or(false)) << "automatic recording must start off";
    poll({true, false});
    // The same call seen again must not open a second window.
    poll({true, false});
    EXPECT_EQ(m_windowsOpened, 1);
    EXPECT_EQ(m_windowsClosed, 0);
    poll({false, false});
    EXPECT_FALSE(m_flow->meetingWidgetOpened());
    EXPECT_EQ(m_windowsClosed, 1) << "the window outlived the call";
    // The poll before this one saw no call, so a Teams call now counts as a new meeting and the
    // count goes from 1 to 2.
    poll({false, true});
    EXPECT_EQ(m_windowsOpened, 2);
    EXPECT_FALSE(m_state.isRecording());
}

TEST_F(MeetingFlowTest, AutomaticRecordingRecordsTheCallAndFilesItWhenItEnds)
{
    struct Case {
        MeetingProbe::Answer call;
        QString bundleId;
        std::optional<bool> autoTranscribe;
        bool queued;
    };
    // An unset transcription setting must file the job as not queued; true must queue it.
    const QList<Case> cases{
        {{true, false}, "us.zoom.xos", std::nullopt, false},
        {{false, true}, "com.microsoft.teams2", true, true},
    };
    m_settings->setAutoStartRecordingForMeetings(true);
    for (const Case& c : cases) {
        // The list outlives a case, so without this the second case would find two jobs where it
        // expects one.
        m_jobs.clear();
        runMeetingApp(c.bundleId);
        m_settings->setAutoTranscribeAfterRecording(c.autoTranscribe);
        poll(c.call);
        ASSERT_EQ(m_calls.pending.size(), 1u);
        m_calls.answer(c.call);
        ASSERT_TRUE(m_state.isRecording()) << m_recorder->errorMessage().toStdString();
        EXPECT_EQ(m_recorder->selectedApp()->bundleId, c.bundleId);
        // Lets real sound arrive first, so that the file has an audio stream to probe.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_recorder->soundLevels().size() >= 20; }, hangCeilingMs));

        // Must exist before the poll, since the message is printed while the poll's answer stops
        // the recording.
        StdoutCapture out;
        poll({false, false});
        EXPECT_FALSE(m_state.isRecording());
        // The job is filed once the file holds the call's last words.
        awaitFile(*m_recorder);
        ASSERT_EQ(m_jobs.size(), 1);
        EXPECT_EQ(m_jobs[0].appName, m_apps.first().name);
        EXPECT_EQ(m_jobs[0].queued, c.queued);
        EXPECT_EQ(MediaProbe::of(m_jobs[0].path).audioStreams.size(), 1);
        EXPECT_TRUE(out.text().contains("Meeting ended, recording stopped automatically."));
        // Never reset between the cases, so zero here also covers the case before.
        EXPECT_EQ(m_windowsOpened, 0);
        m_recorder->clearAppAudioRecording();
    }
}

TEST_F(MeetingFlowTest, TheCardsSayWhenThereIsNoCallAndOtherwisePrepareTheSheet)
{
    // No application is listed yet, so the toast must come without a question to m_calls.
    m_flow->openMeetingRecording(MeetingRecordingFlow::MeetingApp::zoom);
    EXPECT_EQ(m_toasts, QStringList({"There is no active zoom meeting."}));
    EXPECT_TRUE(m_calls.pending.empty()) << "checked for a call of an application that is not running";

    runMeetingApp("com.microsoft.teams");
    m_flow->openMeetingRecording(MeetingRecordingFlow::MeetingApp::teams);
    // Teams is running but the call is a Zoom one, so the Teams card must still report no meeting.
    m_calls.answer({true, false});
    EXPECT_EQ(m_toasts.last(), "There is no active Teams meeting.");

    // Set before the card is opened: preparing the sheet is what carries both microphone settings
    // over to the recorder.
    m_settings->setUseMicForMeetingRecording(true);
    m_settings->setDefaultMicID(QString("scrivora_quiet.monitor"));
    m_flow->openMeetingRecording(MeetingRecordingFlow::MeetingApp::teams);
    m_calls.answer({false, true});
    EXPECT_EQ(m_sheetsShown, 1);
    EXPECT_EQ(m_recorder->selectedApp()->bundleId, "com.microsoft.teams");
    EXPECT_TRUE(m_recorder->useMic());
    EXPECT_EQ(m_recorder->selectedMicID(), "scrivora_quiet.monitor");
    EXPECT_FALSE(m_state.isRecording()) << "the card started the recording itself";
}

TEST_F(MeetingFlowTest, TheWindowsRecordTakesZoomFirstAndFallsBackToTeams)
{
    // An empty recorded means that no recording may start.
    struct Case {
        MeetingProbe::Answer call;
        QString running;
        std::optional<QString> recorded;
    };
    // Zoom in a call but not among the playing applications: Teams is recorded instead.
    const QList<Case> cases{
        {{true, true}, "com.microsoft.teams", QString("com.microsoft.teams")},
        {{true, false}, "com.microsoft.teams", std::nullopt},
        {{false, false}, "us.zoom.xos", std::nullopt},
        {{true, false}, "us.zoom.xos", QString("us.zoom.xos")},
    };
    for (const Case& c : cases) {
        // The flow refuses to start while a recording runs, so one left by the previous case is
        // stopped, awaited and cleared first. The last case's recording is left running on purpose
        // for the check after the loop.
        if (m_state.isRecording()) {
            m_recorder->stopAppAudioRecording();
            awaitFile(*m_recorder);
            m_recorder->clearAppAudioRecording();
        }
        runMeetingApp(c.running);
        StdoutCapture out;
        m_flow->recordDetectedMeeting();
        // Even when the answer will be no call at all, the flow has to ask once.
        ASSERT_EQ(m_calls.pending.size(), 1u);
        m_calls.answer(c.call);
        EXPECT_EQ(m_state.isRecording(), c.recorded.has_value()) << c.running.toStdString();
        if (c.recorded)
            EXPECT_EQ(m_recorder->selectedApp()->bundleId, *c.recorded);
        else
            EXPECT_TRUE(out.text().contains("No meeting app found"));
    }

    // Already recording: nothing is checked and the recorder's choices stay.
    const QString recorded = m_recorder->selectedApp()->bundleId;
    // Switched on only now, while the recorder still has it off. If the flow copied its settings
    // before noticing the running recording, useMic() would turn true below.
    m_settings->setUseMicForMeetingRecording(true);
    StdoutCapture out;
    m_flow->recordDetectedMeeting();
    EXPECT_TRUE(m_calls.pending.empty());
    EXPECT_TRUE(out.text().contains("Meeting recording already in progress"));
    EXPECT_EQ(m_recorder->selectedApp()->bundleId, recorded);
    EXPECT_FALSE(m_recorder->useMic());
    m_recorder->stopAppAudioRecording();
    awaitFile(*m_recorder);
}
