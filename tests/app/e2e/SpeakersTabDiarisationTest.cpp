// "Start Diarisating" pressed on the Speakers tab of a completed job in the real main window: the hub token
// is typed into the Speakers settings page, the diariser's models come from a fake hub on 127.0.0.1 that
// refuses the offline diariser's PLDA files, and are converted on this machine; two flite voices are
// diarised, the tab's rows show the speakers with their segment counts, and the store holds the speakers
// but never the token.
#include "FakeHub.h"
#include "GeneratedDiariser.h"
#include "HangCeiling.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/WavFileReader.h"
#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/SharedModelContainer.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString jobTitle = "Harbour talk.wav";
const QString hubToken = "hf_e2eSpeakersToken123";

QString storePath()
{
    return FileUtils::applicationSupportDirectory().value() + "/Quillmark/default.store";
}

// A completed job over the two voices, one segment in each turn, with the converted audio a finished
// transcription leaves behind; written to the store the application opens.
void writeCompletedJob(const QString& media)
{
    auto samples = marlowave::WavFileReader::read16kMono(media.toStdString());
    ASSERT_TRUE(samples) << samples.error().message;
    const float seconds = float(samples->size()) / 16000.0f;
    QDir().mkpath(QFileInfo(storePath()).path());
    Result<std::unique_ptr<ModelContext>> context = ModelContext::open(storePath());
    ASSERT_TRUE(context.ok()) << context.error().description.toStdString();
    auto* job = new TranscribeJob(JobType::audio, jobTitle, "", QUrl::fromLocalFile(media).toString());
    job->setUrl(QUrl::fromLocalFile(media));
    job->setJobStatus(JobStatus::completed);
    job->setDuration(seconds);
    context.value()->insert(job);
    new TranscribeSegment("The harbour was quiet.", job, 0.6f, 2.5f, 1.9f, 0);
    new TranscribeSegment("She counted the crates.", job, seconds - 2.5f, seconds - 0.6f, 1.9f, 1);
    ASSERT_FALSE(context.value()->save());
    const Result<QString> audio = FileUtils::appSupportSubdirectory("audio");
    ASSERT_TRUE(audio.ok());
    ASSERT_TRUE(QFile::copy(media, audio.value() + "/" + job->id() + "-audio.wav"));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Speakers settings page, its token field typed into, the sheet closed.
void enterHubToken(QuillmarkApp& app, QQuickWindow& window)
{
    ASSERT_TRUE(WindowItems::clickWhenShown(window, "menu-settings"));
    ASSERT_TRUE(WindowItems::clickWhenShown(window, "sidebar-Speakers"));
    QQuickItem* field = WindowItems::waitForVisible(window, "hub-token");
    ASSERT_TRUE(field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isEnabled(); }, hangCeilingMs)) << "the field takes typing at once";
    EXPECT_EQ(field->property("echoMode").toInt(), 2) << "masked";
    WindowItems::click(window, *field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, hangCeilingMs));
    WindowItems::typeOver(window, hubToken);
    ASSERT_EQ(field->property("text").toString(), hubToken);
    ASSERT_TRUE(WindowItems::clickWhenShown(window, "settings-close"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.sheetPresenter().rowCount() == 0; }, hangCeilingMs));
}

void clickShown(QQuickWindow& window, const QString& objectName)
{
    QQuickItem* item = WindowItems::waitForVisible(window, objectName);
    ASSERT_TRUE(item) << objectName.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->isEnabled(); }, hangCeilingMs)) << objectName.toStdString();
    WindowItems::click(window, *item);
}

TEST(SpeakersTabDiarisationTest, StartDiarisatingFetchesTheModelsAndLabelsTheSegments)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    GeneratedDiariser& diariser = GeneratedDiariser::shared();
    ASSERT_EQ(diariser.problem(), QString());
    FakeHub& hub = FakeHub::shared();
    for (const auto& [repoPath, bytes] : diariser.hubFiles())
        hub.addFile(repoPath, bytes);
    ASSERT_FALSE(qEnvironmentVariableIsSet("HF_TOKEN"));
    // The offline diariser's PLDA files are refused: the online diariser never reads them.
    const std::string plda = "/pyannote/speaker-diarization-community-1/resolve/main/plda/";
    std::vector<int> refusals(10, 403);
    hub.setRules({{"statuses", {{plda + "plda.npz", refusals}, {plda + "xvec_transform.npz", refusals}}}});
    QSettings().setValue(OnboardingGate::completedKey, true);
    const QString media = QDir::homePath() + "/" + jobTitle;
    ASSERT_TRUE(QFile::copy(diariser.wav(), media));
    ASSERT_NO_FATAL_FAILURE(writeCompletedJob(media));

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_NO_FATAL_FAILURE(enterHubToken(app, *window));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (row = WindowItems::findVisibleWithText(*window, "row-title", jobTitle)) != nullptr; }, hangCeilingMs));
    WindowItems::click(*window, *row);

    ASSERT_NO_FATAL_FAILURE(clickShown(*window, "side-panel-tab-Speakers"));
    ASSERT_NO_FATAL_FAILURE(clickShown(*window, "speaker-show"));
    ASSERT_TRUE(WindowItems::waitForVisible(*window, "speaker-diarize")) << "the switch shows the speakers";
    EXPECT_TRUE(WindowItems::visibleTexts(*window, "speaker-count").isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickShown(*window, "speaker-diarize"));

    // One voice-shaped speaker wherever there is sound: every segment counts for the speakers shown.
    QStringList counts;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        counts = WindowItems::visibleTexts(*window, "speaker-count");
        return counts == QStringList{"(2)"};
    }, hangCeilingMs)) << counts.join(" ").toStdString() << " "
                << WindowItems::visibleTexts(*window, "speaker-error").join(" ").toStdString();
    const std::vector<std::string> fetched = hub.requestedFiles();
    EXPECT_EQ(fetched.size(), 2u) << "the segmentation and embedding checkpoints, each once";
    for (const std::string& path : fetched)
        EXPECT_EQ(path.find("plda"), std::string::npos) << path;
    const marlowave::Result<std::optional<std::string>> carried = marlowave::DownloadUtils::resolveAccessToken();
    EXPECT_EQ(carried ? carried.value() : "unread: " + carried.error().message, hubToken.toStdString())
        << "the package's downloads carry the token from Settings";

    // The store file holds the speaker and every segment's link to it.
    Result<std::unique_ptr<ModelContext>> reader = ModelContext::open(storePath());
    ASSERT_TRUE(reader.ok());
    const QList<SegmentSpeaker*> speakers = reader.value()->fetchAll<SegmentSpeaker>().value();
    ASSERT_EQ(speakers.size(), 1);
    const QList<TranscribeSegment*> segments = reader.value()->fetchAll<TranscribeSegment>().value();
    ASSERT_EQ(segments.size(), 2);
    for (const TranscribeSegment* segment : segments)
        EXPECT_EQ(segment->speaker(), speakers.first()) << segment->text().toStdString();

    ASSERT_FALSE(sharedModelContainer().save());
    for (const QString& path : {storePath(), storePath() + "-wal", app.logStoreVM().logFilePath()})
        EXPECT_FALSE(fileBytes(path).contains(hubToken.toUtf8())) << path.toStdString();
    EXPECT_FALSE(fileBytes(app.logStoreVM().logFilePath()).isEmpty()) << "the log was written, so its check means something";
}

} // namespace
