/*
 * Runs the microphone and application recording sheets through their view models, without drawing
 * them, on sound that players make on a sound server. A typical test opens a sheet through
 * RecordingSheets, chooses a source, records until levels arrive, stops, waits for the file with
 * awaitFile, and then hands the recording over as a job or cancels it. settle stands between a
 * request and the look at its result. The step from the picker to the application sheet waits on
 * m_clock, which the test moves by hand. The tests of device lists build their own RecordingSheets
 * over SoundServerInputs.
 */
#include "HangCeiling.h"
#include "SheetsFixture.h"
#include "StdoutCapture.h"

#include "capture/CaptureStream.h"
#include "capture/SoundServerInputs.h"
#include "ui/recording/AppAudioRecordingSheetVM.h"
#include "ui/recording/AppAudioRecordingStatusSheetVM.h"
#include "ui/recording/RecordingSheetVM.h"
#include "ui/recording/RecordingTexts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>

namespace {

using RecordingSheetsTest = SheetsFixture;

// Gives null when no microphone sheet is open. A sheet that was closed or hidden is replaced by a
// new object at the next showing, so call this again after each showRecordingSheet.
RecordingSheetVM* micSheet(RecordingSheets& sheets)
{
    return qobject_cast<RecordingSheetVM*>(sheets.recordingSheet());
}

} // namespace

TEST_F(RecordingSheetsTest, TheMicrophoneChosenInTheSheetIsTheOneRecorded)
{
    auto tone = playTone("ToneMaker");
    // The server's default source is loud; whichever microphone the picker shows must be the one heard.
    QProcess::execute("pactl", {"set-default-source", "scrivora_sink.monitor"});
    struct Case {
        QString mic;
        bool loud;
    };
    // The quiet source comes first on purpose: the default is loud, so a recorder that ignored the
    // choice would fail this round. The loud round then rules out a recorder that hears nothing at
    // all.
    for (const Case& c : {Case{"scrivora_quiet.monitor", false}, Case{"scrivora_sink.monitor", true}}) {
        m_sheets->showRecordingSheet();
        RecordingSheetVM* sheet = micSheet(*m_sheets);
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->micList().size(), 2);
        sheet->setSelectedMicID(c.mic);
        EXPECT_EQ(m_microphone->selectedMicID(), c.mic);
        sheet->record();
        // The recording does not start within record() itself when a microphone is used, so its
        // state is read only after settle.
        settle();
        ASSERT_TRUE(sheet->isRecording()) << c.mic.toStdString();
        EXPECT_FALSE(sheet->property("showMicPermissionAlert").toBool());
        ASSERT_TRUE(waitForLevels([&] { return sheet->soundLevels().size(); }, 60)) << "the sheet saw no levels";
        sheet->stop();
        awaitFile(*m_microphone);
        // The loudest block, since the last may be a part block or a late one from a loaded player.
        const QList<double> levels = sheet->soundLevels();
        const double loudest = *std::max_element(levels.begin(), levels.end());
        EXPECT_EQ(loudest > 0.5, c.loud) << c.mic.toStdString() << " level " << loudest;
        // The hand-over empties the recorder and closes the sheet, so the next round starts
        // afresh. Each round leaves one job, which makes the two counted at the end.
        sheet->startTranscribe();
        settle();
    }
    ASSERT_EQ(m_jobList->jobs().size(), 2);
}

TEST_F(RecordingSheetsTest, AFinishedRecordingIsHandedOverAsAQueuedJobAndItsPageOpens)
{
    auto tone = playTone("ToneMaker");
    RecordingSheetVM* sheet = recordMicrophone("scrivora_sink.monitor", 30);
    sheet->stop();
    // The file is finished only some time after stop(), and the path, the duration and
    // canTranscribe are looked at once it is there.
    awaitFile(*m_microphone);
    EXPECT_TRUE(sheet->canTranscribe());
    // Both values are read before the hand-over, because startTranscribe resets the recorder and
    // its path is empty afterwards.
    const QString path = m_microphone->audioPath();
    const double duration = m_microphone->duration();

    sheet->startTranscribe();
    settle();
    ASSERT_EQ(m_jobList->jobs().size(), 1);
    TranscribeJob* job = m_jobList->jobs().first();
    EXPECT_EQ(job->type(), JobType::recording);
    // "Start Transcribe" starts it: the queue runs it with the model its page shows.
    EXPECT_EQ(job->jobStatus(), JobStatus::queued);
    EXPECT_EQ(job->urlStr(), path);
    // The -1 makes a job without a duration fail here, as no recording has a negative length.
    EXPECT_DOUBLE_EQ(job->duration().value_or(-1), duration);
    EXPECT_EQ(m_opened, QList<TranscribeJob*>{job});
    EXPECT_TRUE(QFile::exists(path)) << "the handed-over file was deleted";
    EXPECT_TRUE(m_microphone->audioPath().isEmpty()) << "the recorder was not reset";
    EXPECT_FALSE(m_sheets->recordingSheet());
    EXPECT_EQ(m_presenter.rowCount(), 0);
}

// Closing never throws a recording away unasked: not a running one, and not a finished one that was
// not handed over.
TEST_F(RecordingSheetsTest, ClosingAsksBeforeARecordingIsLost)
{
    auto tone = playTone("ToneMaker");
    // The first round closes over a finished file, the second over a capture that still runs. The
    // question and its outcome must be the same for both.
    for (bool stopFirst : {true, false}) {
        RecordingSheetVM* sheet = recordMicrophone("scrivora_sink.monitor", 20);
        if (stopFirst) {
            sheet->stop();
            awaitFile(*m_microphone);
        }
        // Kept now, since the path is needed to see that the file is gone after the recorder has
        // discarded it.
        const QString path = m_microphone->audioPath();

        QSignalSpy dismissed(sheet, &RecordingSheetBase::dismissRequested);
        sheet->close();
        EXPECT_TRUE(sheet->showCancelConfirm()) << "stopped first: " << stopFirst;
        EXPECT_EQ(sheet->cancelMessage(),
                  "You have an ongoing or saved recording. Are you sure you want to cancel and lose it?");
        // Declining must change nothing: the file stays, a running capture goes on, and the sheet
        // does not ask to be dismissed.
        sheet->keepRecording();
        EXPECT_FALSE(sheet->showCancelConfirm());
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(sheet->isRecording(), !stopFirst);
        EXPECT_EQ(dismissed.size(), 0);

        // Output is caught only from here, so the message found below belongs to the confirmed
        // cancel and not to an earlier step.
        StdoutCapture out;
        sheet->close();
        sheet->confirmCancel();
        // The spy has listened since before the first close, so a count of one also shows that
        // neither call to close() dismissed the sheet by itself.
        EXPECT_EQ(dismissed.size(), 1);
        EXPECT_FALSE(m_microphone->isRecording());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(out.text().contains("Recording stopped and discarded."));
        settle();
        EXPECT_FALSE(m_sheets->recordingSheet());
    }
    EXPECT_TRUE(recordedFiles().isEmpty());

    // With nothing recorded the sheet simply closes.
    m_sheets->showRecordingSheet();
    QSignalSpy dismissed(m_sheets->recordingSheet(), SIGNAL(dismissRequested()));
    micSheet(*m_sheets)->close();
    EXPECT_EQ(dismissed.size(), 1);
    // There has been no settle since close(), so the sheet is still there to be asked.
    EXPECT_FALSE(micSheet(*m_sheets)->showCancelConfirm());
}

// The timer shows the recording's own clock, not a count of its ticks, which a busy machine holds back: here a
// second passes with no tick, and later ticks come no sooner than real time. The clock stands still from the
// moment the recording stops, and the file is filled with silence up to that moment. The file holds the AAC
// encoder's lead-in frame (1024 samples at 48 kHz) before the recording, and the recording to the sample below
// the clock's end, or up to a frame past it where the writer appended a block that came up to a frame late. So
// the sheet, which shows whole seconds, shows the second of the file's length less one frame (and a sample),
// or less two.
TEST_F(RecordingSheetsTest, AHiddenRecordingGoesOnAndTheNextSheetShowsItsTimeToTheEnd)
{
    constexpr double frame = 1024 / 48000.0;
    constexpr double sample = 1 / 48000.0;
    auto tone = playTone("ToneMaker");
    RecordingSheetVM* sheet = recordMicrophone("scrivora_sink.monitor", 1);
    // A second of sound passes here while m_clock stands still, so the sheet gets no tick for it.
    capture(1000);
    sheet->togglePause();
    sheet->hide();
    settle();
    EXPECT_FALSE(m_sheets->recordingSheet());
    // The recorder reports through this callback, which would reach into a sheet that no longer
    // exists if hiding left it set.
    EXPECT_FALSE(m_microphone->onTimeUpdate) << "a closed sheet still hears the recorder";
    EXPECT_TRUE(m_microphone->isRecording());

    m_sheets->showRecordingSheet();
    sheet = micSheet(*m_sheets);
    EXPECT_TRUE(sheet->isRecording());
    EXPECT_TRUE(sheet->isPaused());
    EXPECT_EQ(sheet->timerText(), "00:00:00") << "a sheet shows no time before the recorder's next tick";
    sheet->togglePause();
    // Each round records 100 ms of real sound and then moves the clock by as much, to let a tick
    // through. The ceiling ends the loop if the sheet's time never reaches 2 s, and the length
    // check below then tells.
    for (QDeadlineTimer ceiling(hangCeilingMs); sheet->currentTime() < 2 && !ceiling.hasExpired();) {
        capture(100);
        m_clock.advance(std::chrono::milliseconds(100));
    }
    sheet->stop();
    awaitFile(*m_microphone);
    const double fileSeconds = MediaProbe::of(m_microphone->audioPath()).duration;
    ASSERT_GT(fileSeconds, 2);
    // The two differ only when a whole second falls between them. A file of 3.03 s gives about
    // 3.009 and 2.987, so both 00:00:03 and 00:00:02 are right; one of 3.50 s allows 00:00:03
    // alone.
    const QString latest = RecordingTexts::timerText(fileSeconds - frame + sample);
    const QString earliest = RecordingTexts::timerText(fileSeconds - 2 * frame);
    EXPECT_TRUE(sheet->timerText() == latest || sheet->timerText() == earliest)
        << sheet->timerText().toStdString() << " for a file of " << fileSeconds << " s";
}

TEST_F(RecordingSheetsTest, ThePickerLeadsToTheApplicationSheetWhichFilesAnApplicationJob)
{
    auto tone = playTone("ToneMaker");
    // A second player gives the search something to leave out and the selection something to leave
    // unmarked.
    auto other = playTone("Quiet Player", 0.05);
    m_sheets->showAppRecordingSheet();
    auto* picker = qobject_cast<AppAudioRecordingSheetVM*>(m_sheets->appPickerSheet());
    ASSERT_TRUE(picker);
    auto names = [&] {
        QStringList listed;
        for (const QVariant& app : picker->filteredApps())
            listed << app.toMap().value("name").toString();
        return listed;
    };
    // A player shows up in the server's list some time after its process starts, so the list is
    // asked for again until both names are in it.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        picker->refresh();
        return names().contains("ToneMaker") && names().contains("Quiet Player");
    }, hangCeilingMs)) << names().join(", ").toStdString();
    EXPECT_FALSE(picker->canSelect());

    // The search ignores case and matches a part of the name.
    picker->setSearchText("tONEm");
    ASSERT_EQ(names(), QStringList{"ToneMaker"});
    const QVariantMap tonemaker = picker->filteredApps().first().toMap();
    EXPECT_EQ(tonemaker.value("name").toString(), "ToneMaker");
    picker->setSearchText("no such player");
    EXPECT_TRUE(picker->filteredApps().isEmpty());
    // A search without a hit leaves the list empty too, and that must not look like a list still
    // being loaded.
    EXPECT_FALSE(picker->isLoading());
    // The filter is cleared so that the check of the selected marks below runs over the other
    // applications as well.
    picker->setSearchText("");

    picker->choose(tonemaker.value("id").toString());
    EXPECT_TRUE(picker->canSelect());
    for (const QVariant& app : picker->filteredApps())
        EXPECT_EQ(app.toMap().value("selected").toBool(), app.toMap().value("name") == "ToneMaker");
    picker->select();
    settle();
    EXPECT_FALSE(m_sheets->appPickerSheet());
    EXPECT_FALSE(m_sheets->appStatusSheet()) << "the recording sheet came before the picker had gone";
    // The application sheet opens only after this delay on the test's clock, so until now it could
    // not appear, however long the test took.
    m_clock.advance(RecordingSheets::statusSheetDelay);
    auto* sheet = qobject_cast<AppAudioRecordingStatusSheetVM*>(m_sheets->appStatusSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->hasApp());
    EXPECT_EQ(sheet->appName(), "ToneMaker");

    // The same call starts and stops. The microphone is not used here, so there is no grant to
    // wait for and the recording runs at once, without a settle.
    sheet->recordOrStop();
    ASSERT_TRUE(sheet->isRecording()) << sheet->errorMessage().toStdString();
    ASSERT_TRUE(waitForLevels([&] { return sheet->soundLevels().size(); }, 20));
    sheet->recordOrStop();
    awaitFile(*m_application);
    ASSERT_TRUE(sheet->canTranscribe());
    // Read before the hand-over, which clears the recorder.
    const QString path = m_application->recordedFilePath();
    sheet->startTranscribe();
    settle();
    ASSERT_EQ(m_jobList->jobs().size(), 1);
    TranscribeJob* job = m_jobList->jobs().first();
    EXPECT_EQ(job->type(), JobType::app_recording);
    EXPECT_EQ(job->appName(), "ToneMaker");
    // "Start Transcribe" starts it: the queue runs it with the model its page shows.
    EXPECT_EQ(job->jobStatus(), JobStatus::queued);
    EXPECT_EQ(job->urlStr(), path);
    EXPECT_EQ(m_opened, QList<TranscribeJob*>{job});
    EXPECT_FALSE(m_state.hasStopped()) << "the recorder was not cleared";
    // The duration may reach the job after it was filed, so the test waits for it instead of
    // reading it once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return job->duration().value_or(0) > 0; }, hangCeilingMs)) << "no duration was read";
}

TEST_F(RecordingSheetsTest, ApplicationSheetRulesWhileRecording)
{
    auto tone = playTone("ToneMaker");
    m_sheets->showAppRecordingSheet();
    auto* picker = qobject_cast<AppAudioRecordingSheetVM*>(m_sheets->appPickerSheet());
    // Only the end of loading matters here: the test takes whichever application is listed first.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picker->refresh();
        return !picker->isLoading();
    }, hangCeilingMs));
    picker->choose(picker->filteredApps().first().toMap().value("id").toString());
    picker->select();
    m_clock.advance(RecordingSheets::statusSheetDelay);
    auto* sheet = qobject_cast<AppAudioRecordingStatusSheetVM*>(m_sheets->appStatusSheet());
    ASSERT_TRUE(sheet);
    // With the microphone on, recordOrStop has to wait for the grant, so the recording starts only
    // once settle has run.
    sheet->setUseMic(true);
    sheet->setSelectedMicID("scrivora_quiet.monitor");
    sheet->recordOrStop();
    EXPECT_FALSE(sheet->isRecording()) << "started before the microphone was granted";
    settle();
    ASSERT_TRUE(sheet->isRecording()) << sheet->errorMessage().toStdString();

    // The picker again while recording: "Select" does not open a second recording sheet.
    sheet->hide();
    // Hiding takes the sheet away but leaves the recorder running, which the rest of the test
    // depends on.
    settle();
    m_sheets->showAppRecordingSheet();
    picker = qobject_cast<AppAudioRecordingSheetVM*>(m_sheets->appPickerSheet());
    StdoutCapture out;
    picker->select();
    // The clock passes the delay after which the sheet would open. Without this step the check for
    // no sheet would hold even if one were on its way.
    m_clock.advance(RecordingSheets::statusSheetDelay);
    EXPECT_TRUE(out.text().contains("The app is already recording. Aborting."));
    EXPECT_FALSE(m_sheets->appStatusSheet());

    // Opened directly, past the picker, the new sheet takes up the recording that is already
    // running, so closing it has to ask.
    m_sheets->showAppRecordingStatusSheet();
    sheet = qobject_cast<AppAudioRecordingStatusSheetVM*>(m_sheets->appStatusSheet());
    const QString path = m_application->recordedFilePath();
    sheet->close();
    ASSERT_TRUE(sheet->showCancelConfirm());
    sheet->confirmCancel();
    EXPECT_FALSE(m_state.isRecording());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(recordedFiles().isEmpty());
}

TEST_F(RecordingSheetsTest, ThePickerSaysWhenNothingPlaysFillsWhenSomethingStartsAndForgetsWhatWent)
{
    // The fixture's quiet player counts as a playing application, so the list can become empty
    // only once it has ended.
    m_quietMic.reset();
    m_sheets->showAppRecordingSheet();
    auto* picker = qobject_cast<AppAudioRecordingSheetVM*>(m_sheets->appPickerSheet());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->filteredApps().isEmpty(); }, hangCeilingMs));
    EXPECT_FALSE(picker->isLoading()) << "still loading with nothing to load";
    EXPECT_TRUE(picker->isEmpty());
    EXPECT_FALSE(picker->canSelect());

    // No refresh is asked for: the sound server's news fills the list.
    auto tone = playTone("ToneMaker");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->filteredApps().isEmpty(); }, hangCeilingMs)) << "the list never filled";
    EXPECT_FALSE(picker->isEmpty());
    const QVariantMap app = picker->filteredApps().first().toMap();
    EXPECT_EQ(app.value("name").toString(), "ToneMaker");
    picker->choose(app.value("id").toString());
    EXPECT_TRUE(picker->canSelect());

    // The chosen application goes while it is selected. The picker has to drop the choice together
    // with the entry, or canSelect would stay true for something that no longer plays.
    tone->kill();
    tone->waitForFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isEmpty(); }, hangCeilingMs));
    EXPECT_FALSE(picker->canSelect()) << "an application that is gone can still be selected";
    // No disabled button stands in the way of this call, so select() itself has to refuse when
    // nothing is chosen.
    picker->select();
    settle();
    EXPECT_TRUE(m_sheets->appPickerSheet()) << "Select went on without an application";
}

// The sheets' microphones as the sound server lists them, and one plugged in while a sheet is open.
TEST_F(RecordingSheetsTest, AMicrophoneAddedWhileASheetIsOpenIsOffered)
{
    // The recorder and the sheets hold on to what is declared before them, so this order lets the
    // sheets go first and the inputs last.
    SoundServerInputs serverInputs;
    AudioRecordingVM microphone(*m_settings, m_clock, serverInputs);
    RecordingSheets sheets(m_presenter, *m_jobList, *m_settings, {microphone, *m_application}, m_clock, serverInputs);
    auto ids = [](const QVariantList& mics) {
        QStringList listed;
        for (const QVariant& mic : mics)
            listed << mic.toMap().value("id").toString();
        return listed;
    };
    sheets.showRecordingSheet();
    auto* sheet = qobject_cast<RecordingSheetVM*>(sheets.recordingSheet());
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(ids(sheet->micList()).contains("scrivora_sink.monitor")) << "an output's monitor is offered as a microphone";

    QProcess plugIn;
    plugIn.start("pactl", {"load-module", "module-null-source", "source_name=usb_microphone", "description=USB_Microphone"});
    ASSERT_TRUE(plugIn.waitForFinished(hangCeilingMs));
    // The test asks for no refresh: the open sheet has to follow the server's news by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ids(sheet->micList()).contains("usb_microphone"); }, hangCeilingMs))
        << ids(sheet->micList()).join(", ").toStdString();
    sheet->setSelectedMicID("usb_microphone");
    // The sheet and the recorder must agree on the list, or the sheet would offer a microphone
    // that the recorder cannot take.
    EXPECT_EQ(microphone.selectedMicID(), "usb_microphone") << "the recorder does not know the new microphone";
}

// Microphones come and go while the sheet records the one the user chose: news of another device keeps
// the choice, and the loss of the chosen one ends the recording, keeps its file and says why on the sheet
// (the server would otherwise move the capture to some other source).
TEST_F(RecordingSheetsTest, ADeviceEventKeepsTheChosenMicrophoneAndItsLossEndsTheRecordingWithAReason)
{
    // Adds a silent source and returns the module index that pactl prints, which is what
    // unload-module needs to take the source away again.
    auto load = [](const QString& name) {
        QProcess pactl;
        pactl.start("pactl", {"load-module", "module-null-source", "source_name=" + name});
        EXPECT_TRUE(pactl.waitForFinished(hangCeilingMs));
        return QString::fromUtf8(pactl.readAllStandardOutput().trimmed());
    };
    load("first_microphone");
    const QString chosenModule = load("chosen_microphone");
    SoundServerInputs serverInputs;
    AudioRecordingVM microphone(*m_settings, m_clock, serverInputs);
    RecordingSheets sheets(m_presenter, *m_jobList, *m_settings, {microphone, *m_application}, m_clock, serverInputs);
    auto tone = playTone("ToneMaker");
    QProcess::execute("pactl", {"set-default-source", "scrivora_sink.monitor"});
    sheets.showRecordingSheet();
    auto* sheet = qobject_cast<RecordingSheetVM*>(sheets.recordingSheet());
    ASSERT_TRUE(sheet);
    sheet->setSelectedMicID("chosen_microphone");
    ASSERT_EQ(microphone.selectedMicID(), "chosen_microphone");
    sheet->record();
    settle();
    ASSERT_TRUE(sheet->isRecording()) << sheet->errorMessage().toStdString();
    ASSERT_TRUE(waitForLevels([&] { return sheet->soundLevels().size(); }, 30));

    // Made after the sheet has settled into recording and just before the new device is added, so
    // earlier changes of the list are not taken for its news.
    QSignalSpy listed(sheet, &RecordingSheetBase::micListChanged);
    load("plugged_in_microphone");
    // The choice is checked only after the list has changed, since before that nothing could have
    // replaced it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed.count() > 0; }, hangCeilingMs)) << "no news of the new microphone";
    EXPECT_EQ(microphone.selectedMicID(), "chosen_microphone") << "a device event replaced the chosen microphone";
    EXPECT_TRUE(sheet->isRecording());

    // Unloading the module removes the source, as unplugging the device would. The recording then
    // has to end without a call to stop().
    QProcess::execute("pactl", {"unload-module", chosenModule});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isRecording(); }, hangCeilingMs))
        << "the recording went on after its microphone went away";
    EXPECT_TRUE(sheet->canTranscribe()) << "what was recorded was not kept";
    EXPECT_EQ(sheet->errorMessage(), CaptureStream::microphoneGoneText());
    // The file is read back from disk, so a recorder that only claims to have kept the sound fails
    // here.
    const MediaProbe file = MediaProbe::of(microphone.audioPath());
    ASSERT_EQ(file.audioStreams.size(), 1);
    EXPECT_GT(file.duration, 0.0) << "the file holds none of what was recorded";
}

// With no sound server to reach, neither sheet waits for ever or blames a permission: both say so.
TEST_F(RecordingSheetsTest, WithoutASoundServerTheSheetsSaySo)
{
    // The variable belongs to the whole process, so its value is kept and put back at the end for
    // the tests that follow.
    const QByteArray server = qgetenv("PULSE_SERVER");
    // The variable is changed before the inputs, recorders and sheets below are made, so that they
    // look for a server at a path where none listens.
    qputenv("PULSE_SERVER", ("unix:" + m_folder.filePath("no-server")).toUtf8());
    SoundServerInputs serverInputs;
    AudioRecordingVM microphone(*m_settings, m_clock, serverInputs);
    AppAudioRecordingState state;
    AppAudioRecordingVM application(*m_settings, state, m_clock, serverInputs);
    RecordingSheets sheets(m_presenter, *m_jobList, *m_settings, {microphone, application}, m_clock, serverInputs);

    sheets.showAppRecordingSheet();
    auto* picker = qobject_cast<AppAudioRecordingSheetVM*>(sheets.appPickerSheet());
    ASSERT_TRUE(picker);
    EXPECT_FALSE(picker->isLoading()) << "the picker keeps loading";
    // A failure is a state of its own: the picker is neither loading nor empty, since an empty one
    // would claim that nothing is playing.
    EXPECT_FALSE(picker->isEmpty());
    EXPECT_TRUE(picker->errorText().contains("Unable to reach the sound server")) << picker->errorText().toStdString();

    sheets.showRecordingSheet();
    auto* sheet = qobject_cast<RecordingSheetVM*>(sheets.recordingSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->errorMessage().contains("Unable to reach the sound server"))
        << "the sheet opened as if it could record: " << sheet->errorMessage().toStdString();
    // Recording is tried although the sheet already shows the error, because the attempt must not
    // replace it with the question about permission.
    sheet->record();
    settle();
    EXPECT_FALSE(sheet->showMicPermissionAlert()) << "no sound server was taken for a refused permission";
    EXPECT_TRUE(sheet->errorMessage().contains("Unable to reach the sound server")) << sheet->errorMessage().toStdString();
    EXPECT_FALSE(sheet->isRecording());
    qputenv("PULSE_SERVER", server);
}
