#include "FakeMeetingProbe.h"
#include "HangCeiling.h"
#include "QmlHarness.h"
#include "SheetsFixture.h"

#include "capture/MeetingDetector.h"
#include "capture/SoundServerInputs.h"
#include "capture/MeetingRecordingFlow.h"
#include "ui/recording/AppAudioRecordingSheetVM.h"
#include "ui/recording/MeetingRecordingVM.h"
#include "ui/recording/RecordingSheetVM.h"
#include "ui/shell/AppTheme.h"

#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>

namespace {

// The sheets as the main window shows them: the presenter's stack, offscreen, over the real recorders.
class RecordingSheetViewTest : public SheetsFixture {
protected:
    void SetUp() override
    {
        SheetsFixture::SetUp();
        m_qml.expose("sheetPresenter", &m_presenter);
        ASSERT_TRUE(m_qml.loadSource("import QtQuick\nimport \"qrc:/qml/shell\"\n"
                                     "Item { SheetStack { anchors.fill: parent } }",
                                     QSize(1000, 800)));
    }
    QQuickItem* shown(const char* name)
    {
        m_qml.render();
        auto* item = m_qml.find<QQuickItem>(name);
        return item && item->isVisible() ? item : nullptr;
    }

    // Players end before the harness checks its warnings, so their going raises none.
    static void stop(std::unique_ptr<QProcess>& player)
    {
        player->kill();
        player->waitForFinished();
    }
    bool dialogShown()
    {
        m_qml.render();
        QObject* dialog = m_qml.findObject("cancel-recording-dialog");
        return dialog && dialog->property("visible").toBool();
    }

    QmlHarness m_qml;
};

} // namespace

TEST_F(RecordingSheetViewTest, EscapeWhileRecordingAsksInsteadOfClosing)
{
    auto tone = playTone("ToneMaker");
    m_sheets->showRecordingSheet();
    auto* sheet = qobject_cast<RecordingSheetVM*>(m_sheets->recordingSheet());
    ASSERT_TRUE(shown("recording-sheet"));
    sheet->setSelectedMicID("scrivora_sink.monitor");
    // Record is pressed in the view here.
    m_qml.click(shown("recording-record"));
    settle();
    ASSERT_TRUE(sheet->isRecording());
    ASSERT_TRUE(waitForLevels([&] { return sheet->soundLevels().size(); }, 40));
    EXPECT_TRUE(shown("recording-stop"));
    EXPECT_FALSE(shown("recording-record"));
    QQuickItem* waveform = shown("recording-waveform");
    ASSERT_TRUE(waveform);
    EXPECT_GT(waveform->childItems().first()->childItems().size(), 20) << "the waveform drew no bars";

    QTest::keyClick(m_qml.window(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(m_presenter.rowCount(), 1) << "Escape closed a running recording's sheet";
    ASSERT_TRUE(dialogShown());
    m_qml.click(shown("cancel-recording-no"));
    settle();
    EXPECT_FALSE(dialogShown());
    EXPECT_TRUE(sheet->isRecording());

    QTest::keyClick(m_qml.window(), Qt::Key_Escape);
    m_qml.click(shown("cancel-recording-yes"));
    settle();
    m_qml.render();
    EXPECT_EQ(m_presenter.rowCount(), 0);
    EXPECT_FALSE(m_microphone->isRecording());
    EXPECT_TRUE(recordedFiles().isEmpty());
    stop(tone);
}

// While recording the meter has its full height, so loud sound draws tall bars, and stopping draws
// them to the same scale.
TEST_F(RecordingSheetViewTest, TheLiveMeterHasItsHeightAndKeepsItsScaleAfterStop)
{
    auto tone = playTone("ToneMaker");
    m_sheets->showRecordingSheet();
    auto* sheet = qobject_cast<RecordingSheetVM*>(m_sheets->recordingSheet());
    ASSERT_TRUE(shown("recording-sheet"));
    sheet->setSelectedMicID("scrivora_sink.monitor");
    sheet->record();
    settle();
    ASSERT_TRUE(waitForLevels([&] { return sheet->soundLevels().size(); }, 60));
    auto tallest = [&](QQuickItem* waveform) {
        double highest = 0;
        for (QQuickItem* bar : waveform->childItems().first()->childItems())
            highest = std::max(highest, bar->height());
        return highest;
    };
    QQuickItem* live = shown("recording-waveform");
    ASSERT_TRUE(live);
    const double liveHeight = live->height();
    EXPECT_GE(liveHeight, 70) << "the meter is squeezed while recording";
    EXPECT_GT(tallest(live), 20) << "loud sound drew dots";

    sheet->stop();
    awaitFile(*m_microphone);
    settle();
    QQuickItem* finished = shown("recording-waveform");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->height(), liveHeight) << "live and finished bars are drawn to different scales";
    double computed = 0;
    for (int bar = 0; bar < sheet->barCount(finished->width()); ++bar)
        computed = std::max(computed, sheet->barHeight(bar, finished->width(), liveHeight));
    EXPECT_DOUBLE_EQ(tallest(finished), computed);
    stop(tone);
}

TEST_F(RecordingSheetViewTest, ThePickerAndTheApplicationSheetDrawWhatTheyHold)
{
    auto tone = playTone("ToneMaker");
    m_sheets->showAppRecordingSheet();
    auto* picker = qobject_cast<AppAudioRecordingSheetVM*>(m_sheets->appPickerSheet());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picker->refresh();
        return shown("app-cell-ToneMaker");
    }, hangCeilingMs));
    ASSERT_TRUE(shown("app-picker-sheet"));
    EXPECT_FALSE(shown("app-picker-select")->isEnabled());
    m_qml.click(shown("app-cell-ToneMaker"));
    EXPECT_TRUE(shown("app-picker-select")->isEnabled());
    m_qml.click(shown("app-picker-select"));
    settle();
    m_clock.advance(RecordingSheets::statusSheetDelay);
    ASSERT_TRUE(shown("app-recording-status-sheet"));
    EXPECT_FALSE(shown("app-picker-sheet"));
    EXPECT_TRUE(shown("app-recording-app-row"));
    EXPECT_FALSE(shown("app-recording-mic-picker")->isEnabled()) << "the microphone is off";
    // A subtitle shorter than the sheet once left the heading off centre.
    const auto centre = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, 0)).x(); };
    EXPECT_NEAR(centre(shown("app-recording-title")), centre(shown("app-recording-status-sheet")), 2);
    stop(tone);
}

namespace {

// The microphone sheet as the application builds it: its recorder lists and records the sources of the
// test's own sound server, which the test adds, removes and makes the default with pactl.
class MicrophonePickerTest : public RecordingSheetViewTest {
protected:
    void TearDown() override
    {
        if (m_sheet) {
            m_sheet->stop();
            awaitFile(*m_recorder);
            // The view goes before the recorder and the sheets of this test do.
            m_presenter.dismiss(m_sheet);
            settle();
            m_qml.render();
        }
        RecordingSheetViewTest::TearDown();
    }

    // Runs pactl against the test's server; a loaded module's index, for unloading it.
    static QString pactl(const QStringList& arguments)
    {
        QProcess pactl;
        pactl.start("pactl", arguments);
        EXPECT_TRUE(pactl.waitForFinished(hangCeilingMs));
        EXPECT_EQ(pactl.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << pactl.readAllStandardError().toStdString();
        return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    }
    static QString silentSource(const QString& name)
    {
        return pactl({"load-module", "module-null-source", "source_name=" + name});
    }
    // A microphone that hears a steady 1000 Hz tone, so what it records is told from silence.
    static QString toneSource(const QString& name)
    {
        return pactl({"load-module", "module-sine-source", "source_name=" + name, "frequency=1000"});
    }

    // Opens the sheet on the state a later start finds: the settings record of the first start holds the
    // empty text as the default microphone.
    void open()
    {
        m_settings->setDefaultMicID(QString());
        m_recorder = std::make_unique<AudioRecordingVM>(*m_settings, m_clock, m_serverInputs);
        m_recordingSheets = std::make_unique<RecordingSheets>(
            m_presenter, *m_jobList, *m_settings, RecordingSheets::Recorders{*m_recorder, *m_application}, m_clock,
            m_serverInputs);
        m_recordingSheets->showRecordingSheet();
        m_sheet = qobject_cast<RecordingSheetVM*>(m_recordingSheets->recordingSheet());
        ASSERT_TRUE(m_sheet);
        m_picker = shown("recording-mic-picker");
        ASSERT_TRUE(m_picker);
    }
    std::string nameOf(const QString& id) const
    {
        for (const QVariant& mic : m_sheet->micList())
            if (mic.toMap().value("id").toString() == id)
                return mic.toMap().value("name").toString().toStdString();
        return {};
    }
    bool waitUntilListed(const QString& id, bool listed)
    {
        return QTest::qWaitFor([&] { return nameOf(id).empty() != listed; }, hangCeilingMs);
    }
    std::string shownName()
    {
        m_qml.render();
        return m_picker->property("displayText").toString().toStdString();
    }
    // Whether the tone is what fresh levels hear; the silent sources give none. The sheet keeps only the
    // latest levels, so fresh ones are counted by their news.
    bool hearsTheTone()
    {
        QSignalSpy fresh(m_sheet, &RecordingSheetBase::levelsChanged);
        return QTest::qWaitFor([&] { return fresh.size() >= 2; }, hangCeilingMs) && m_sheet->soundLevels().last() > 0.2;
    }

    SoundServerInputs m_serverInputs;
    std::unique_ptr<AudioRecordingVM> m_recorder;
    std::unique_ptr<RecordingSheets> m_recordingSheets;
    RecordingSheetVM* m_sheet = nullptr;
    QQuickItem* m_picker = nullptr;
};

} // namespace

// Qt moves a menu to its first entry whenever its list is replaced; the server's default is what an
// unnamed source records.
TEST_F(MicrophonePickerTest, OnOpeningAndWhileRecordingItShowsTheMicrophoneThatIsRecorded)
{
    silentSource("first_microphone");
    toneSource("TestMic");
    pactl({"set-default-source", "TestMic"});
    open();
    ASSERT_FALSE(nameOf("TestMic").empty());
    EXPECT_EQ(shownName(), nameOf("TestMic")) << "on opening, with the server's default not first";
    EXPECT_EQ(m_recorder->selectedMicID().toStdString(), "TestMic");

    m_sheet->record();
    settle();
    ASSERT_TRUE(m_sheet->isRecording()) << m_sheet->errorMessage().toStdString();
    EXPECT_TRUE(hearsTheTone()) << "another source than TestMic is recorded";
    silentSource("NewMic");
    ASSERT_TRUE(waitUntilListed("NewMic", true));
    EXPECT_EQ(shownName(), nameOf("TestMic")) << "after a device appeared";
    EXPECT_EQ(m_recorder->selectedMicID().toStdString(), "TestMic");
    EXPECT_TRUE(hearsTheTone()) << "the recording left TestMic";
}

// A microphone that goes, while recording or not, leaves the picker on the one the next recording takes:
// the server's default of the moment.
TEST_F(MicrophonePickerTest, WhenTheShownMicrophoneGoesItShowsTheOneTheNextRecordingTakes)
{
    const QString testMic = toneSource("TestMic");
    silentSource("first_microphone");
    const QString otherMic = toneSource("OtherMic");
    pactl({"set-default-source", "OtherMic"});
    open();
    m_sheet->setSelectedMicID("TestMic");
    EXPECT_EQ(shownName(), nameOf("TestMic"));
    pactl({"set-default-source", "first_microphone"});
    EXPECT_EQ(shownName(), nameOf("TestMic")) << "a changed default moved the user's choice";

    m_sheet->record();
    settle();
    ASSERT_TRUE(m_sheet->isRecording()) << m_sheet->errorMessage().toStdString();
    pactl({"unload-module", testMic});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sheet->isRecording(); }, hangCeilingMs));
    ASSERT_TRUE(waitUntilListed("TestMic", false));
    EXPECT_EQ(shownName(), nameOf("first_microphone")) << "after the recorded microphone was unplugged";
    EXPECT_EQ(m_recorder->selectedMicID().toStdString(), "first_microphone");

    m_sheet->setSelectedMicID("OtherMic");
    pactl({"set-default-source", "OtherMic"});
    pactl({"unload-module", otherMic});
    ASSERT_TRUE(waitUntilListed("OtherMic", false));
    EXPECT_FALSE(shownName().empty()) << "after the chosen microphone was unplugged";
    EXPECT_EQ(shownName(), nameOf(m_recorder->selectedMicID()));
}

// With nothing playing the picker says so in the middle of the sheet, as the job list's empty state does.
TEST_F(RecordingSheetViewTest, TheEmptyPickersMessageSitsInTheMiddleOfTheSheet)
{
    // The fixture's silent microphone player is an application playing: nothing else may play here.
    m_quietMic->kill();
    m_quietMic->waitForFinished(hangCeilingMs);
    m_sheets->showAppRecordingSheet();
    qobject_cast<AppAudioRecordingSheetVM*>(m_sheets->appPickerSheet())->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("app-picker-empty"); }, hangCeilingMs));
    const auto middle = [](QQuickItem* item) { return item->mapToScene(QPointF(0, item->height() / 2)).y(); };
    // Each look renders, which runs queued news of the sound server: the message may have gone meanwhile.
    QQuickItem* sheet = shown("app-picker-sheet");
    QQuickItem* empty = shown("app-picker-empty");
    ASSERT_TRUE(sheet && empty) << "the sheet or its message went after the message showed";
    EXPECT_NEAR(middle(empty), middle(sheet), sheet->height() * 0.15);
}

TEST_F(RecordingSheetViewTest, TheMeetingRecorderIsAFramelessFloatingPanelThatAsksOnAppearing)
{
    FakeMeetingProbe calls;
    MeetingDetector detector([] { return std::optional<bool>(true); }, std::make_unique<FakeMeetingProbe>(), m_clock);
    MeetingRecordingFlow flow(detector, calls, *m_application, *m_settings,
                              {[] { return QList<AppItem>(); }, {}, {}, {}, {}});
    MeetingRecordingVM prompt(calls, flow);
    QmlHarness qml;
    qml.expose("meetingRecordingVM", &prompt);
    AppTheme::instance().setTheme("dark");
    ASSERT_TRUE(qml.load("MeetingRecorderWindow"));
    const QImage card = qml.render();
    AppTheme::instance().setTheme("auto");
    EXPECT_LT(card.pixelColor(6, card.height() / 2).lightness(), 128) << "the card follows the dark scheme";
    QQuickWindow* window = qml.window();
    EXPECT_TRUE(window->flags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool));
    EXPECT_EQ(window->title(), "Meeting Recorder");
    window->show();
    const int widthAsked = window->width();
    ASSERT_EQ(calls.pending.size(), 1u);
    calls.answer({false, true});
    qml.render();
    EXPECT_EQ(qml.item("meeting-recorder-title")->property("text").toString(), "Teams Meeting Detected");
    EXPECT_EQ(window->width(), widthAsked) << "the panel keeps its width when the title names the application";
    EXPECT_EQ(window->minimumWidth(), widthAsked);
    EXPECT_EQ(window->maximumWidth(), widthAsked);
    qml.click(qml.item("meeting-recorder-ignore"));
    EXPECT_FALSE(window->isVisible());
    // The offscreen platform cannot fix a window's size, which a desktop does.
    for (const QString& warning : qml.takeWarnings())
        EXPECT_EQ(warning, "This plugin does not support propagateSizeHints()");
}
