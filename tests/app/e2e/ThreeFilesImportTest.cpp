// A new user's first import of several files at once, in the real application under a virtual X server:
// no model is downloaded and no desktop portal answers, so the Import card opens the application's own
// file dialog, three spoken files are chosen in it together, each is transcribed by platform speech into
// phrases, and the SRT of the longest carries times rounded to the millisecond.
#include "HangCeiling.h"
#include "SpeechFixture.h"
#include "TempHome.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/TranscribeJobExportVM.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

const std::pair<const char*, const char*> spoken[] = {
    {"greeting.wav", "Good morning. The meeting starts now."},
    {"weather.wav", "Today we will talk about the weather in the north. It has been raining for three days and the "
                    "rivers are high. Please call me tomorrow morning if the roads are closed. The weather will be "
                    "sunny this afternoon, so we can walk to the park."},
    {"farewell.wav", "Thank you all for coming. See you next week."},
};

QFileDialog* openFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// "00:01:02,345" in seconds.
double srtSeconds(const QRegularExpressionMatch& time, int first)
{
    return time.captured(first).toInt() * 3600 + time.captured(first + 1).toInt() * 60 +
           time.captured(first + 2).toInt() + time.captured(first + 3).toInt() / 1000.0;
}

TEST(ThreeFilesImportTest, ThreeFilesChosenTogetherAreEachTranscribedIntoPhrases)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QSettings().setValue(OnboardingGate::completedKey, true);
    const QDir media(QDir::homePath() + "/Talks");
    ASSERT_TRUE(media.mkpath("."));
    for (const auto& [name, text] : spoken)
        ASSERT_FALSE(SpeechFixture::speak(media.filePath(name), text)) << name;

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    ASSERT_TRUE(WindowItems::clickWhenShown(*window, "card-import"));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openFileDialog()) != nullptr; }, hangCeilingMs));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    dialog->setDirectory(media.path());
    // Typed into the name field, as a person names several files.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"greeting.wav\" \"weather.wav\" \"farewell.wav\"");
    static_cast<QDialog*>(dialog)->accept();

    ASSERT_EQ(app.transcribeJobListVM().jobs().size(), 3);
    for (TranscribeJob* job : app.transcribeJobListVM().jobs()) {
        SCOPED_TRACE(job->title().toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return job->jobStatus() == JobStatus::completed || job->jobStatus() == JobStatus::failed;
        }, hangCeilingMs)) << rawValue(job->jobStatus()).toStdString();
        EXPECT_EQ(job->jobStatus(), JobStatus::completed) << job->errorMsg().value_or("").toStdString();
        EXPECT_EQ(job->model(), QString("On-device (PocketSphinx)"));
        for (const TranscribeSegment* segment : job->orderedSegments())
            EXPECT_FALSE(segment->words().isEmpty()) << segment->text().toStdString();
    }

    TranscribeJob* weather = nullptr;
    for (TranscribeJob* job : app.transcribeJobListVM().jobs())
        if (job->title() == "weather.wav")
            weather = job;
    ASSERT_TRUE(weather);
    EXPECT_GE(weather->orderedSegments().size(), 4) << "a paragraph comes back as phrases";

    TranscribeJobExportVM exporter(weather);
    exporter.setShowTimestamps(true);
    exporter.setSelectedFormat(ExportFormat::srt);
    const QString srt = exporter.exportContent();
    static const QRegularExpression cue(R"((\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d))");
    QRegularExpressionMatchIterator cues = cue.globalMatch(srt);
    const QList<TranscribeSegment*> segments = weather->orderedSegments();
    qsizetype index = 0;
    while (cues.hasNext()) {
        const QRegularExpressionMatch times = cues.next();
        ASSERT_LT(index, segments.size());
        EXPECT_EQ(std::lround(srtSeconds(times, 1) * 1000), std::lround(double(segments[index]->start()) * 1000));
        EXPECT_EQ(std::lround(srtSeconds(times, 5) * 1000), std::lround(double(segments[index]->end()) * 1000));
        EXPECT_LT(srtSeconds(times, 1), srtSeconds(times, 5)) << "no cue is empty";
        ++index;
    }
    EXPECT_EQ(index, segments.size()) << srt.toStdString();
}

} // namespace

// The application's own file dialog is a widget, so this program runs a QApplication as the application
// does. Its session bus address leads nowhere, so no desktop portal answers and none is started: left
// unset, the bus library would launch a session bus of the machine's services on the X display.
int main(int argc, char** argv)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/scrivora-no-bus");
    TempHome home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
