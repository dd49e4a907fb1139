// A transcript edit in the real application under a virtual X server outlives the program: a completed
// job opened from the job list, a segment's text clicked, typed over and committed with Return, the
// program quit and started again on the same home, and the job's page and store show the new text.
// Each run of the application is a process of its own (this program, one phase at a time), so the
// second run reads everything from the store file.
#include "HangCeiling.h"
#include "SpeechFixture.h"
#include "WindowItems.h"

#include "app/QuillmarkApp.h"
#include "model/FileUtils.h"
#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "ui/shell/OnboardingGate.h"
#include "ui/shell/QmlSetup.h"

#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char* const phaseVariable = "SCRIVORA_E2E_PHASE";
const char* const homeVariable = "SCRIVORA_E2E_HOME";
const QString jobTitle = "Interview.wav";
const QString firstLine = "The first line as heard.";
const QString secondLine = "A second line follows.";
const QString editedLine = "The first line, corrected.";
// The transcript after the edit, one segment's text after another.
const std::string editedTranscript = QStringList{editedLine, secondLine}.join("|").toStdString();

QString storePath()
{
    return FileUtils::applicationSupportDirectory().value() + "/Quillmark/default.store";
}

// A completed job with two segments, written to the store the application opens.
void writeCompletedJob(const QString& media)
{
    QDir().mkpath(QFileInfo(storePath()).path());
    Result<std::unique_ptr<ModelContext>> store = ModelContext::open(storePath());
    ASSERT_TRUE(store.ok()) << store.error().description.toStdString();
    auto* job = new TranscribeJob(JobType::audio, jobTitle, "", QUrl::fromLocalFile(media).toString());
    job->setJobStatus(JobStatus::completed);
    job->setDuration(4.0);
    store.value()->insert(job);
    new TranscribeSegment(firstLine, job, 0.0f, 2.0f, 2.0f, 0);
    new TranscribeSegment(secondLine, job, 2.0f, 4.0f, 2.0f, 1);
    ASSERT_FALSE(store.value()->save());
}

QStringList storedSegmentTexts()
{
    Result<std::unique_ptr<ModelContext>> store = ModelContext::open(storePath());
    if (!store.ok())
        return {"store: " + store.error().description};
    Result<QList<TranscribeJob*>> jobs = store.value()->fetchJobs();
    if (!jobs.ok() || jobs.value().size() != 1)
        return {"jobs"};
    QStringList texts;
    for (const TranscribeSegment* segment : jobs.value().first()->orderedSegments())
        texts.append(segment->text());
    return texts;
}

// Runs this program again for one phase of the flow, on this test's home.
void runPhase(const QString& phase)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(phaseVariable, phase);
    environment.insert(homeVariable, QDir::homePath());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SegmentEditRestartTest.Phase"});
    ASSERT_TRUE(child.waitForFinished(hangCeilingMs)) << phase.toStdString();
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[       OK ] SegmentEditRestartTest.Phase")) << output.toStdString();
}

// Points this process at the home of the run that started it, before anything reads a path.
void useHome(const QString& root)
{
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/.cache").toUtf8());
}

// Opens the job from its row in the list and waits for its transcript table.
void openJobFromList(QQuickWindow& window)
{
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (row = WindowItems::findVisibleWithText(window, "row-title", jobTitle)) != nullptr; }, hangCeilingMs));
    WindowItems::click(window, *row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::visibleTexts(window, "text-label").size() == 2; }, hangCeilingMs))
        << WindowItems::visibleTexts(window, "text-label").join("|").toStdString();
}

void editFirstSegment(QQuickWindow& window)
{
    QQuickItem* label = WindowItems::findVisibleWithText(window, "text-label", firstLine);
    ASSERT_TRUE(label) << WindowItems::visibleTexts(window, "text-label").join("|").toStdString();
    WindowItems::click(window, *label);
    QQuickItem* field = WindowItems::waitForVisible(window, "text-field");
    ASSERT_TRUE(field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, hangCeilingMs));
    EXPECT_EQ(field->property("text").toString(), firstLine);

    WindowItems::typeOver(window, editedLine);
    EXPECT_EQ(field->property("text").toString(), editedLine);
    QTest::keyClick(&window, Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowItems::findVisible(window, "text-field") == nullptr; }, hangCeilingMs))
        << "Return ends the edit";
    EXPECT_EQ(WindowItems::visibleTexts(window, "text-label").join("|").toStdString(), editedTranscript);
}

TEST(SegmentEditRestartTest, ATextEditCommittedWithReturnIsThereAfterARestart)
{
    if (qEnvironmentVariableIsSet(phaseVariable))
        GTEST_SKIP() << "a phase run";
    const QString media = QDir::homePath() + "/Interview.wav";
    ASSERT_FALSE(SpeechFixture::run("sox", {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", media, "trim", "0", "4"}));
    writeCompletedJob(media);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    runPhase("edit");
    EXPECT_EQ(storedSegmentTexts().join("|").toStdString(), editedTranscript) << "after the first run";
    runPhase("reopen");
    EXPECT_EQ(storedSegmentTexts().join("|").toStdString(), editedTranscript) << "after the second run";
}

// One run of the application: "edit" makes the edit, "reopen" looks for it.
TEST(SegmentEditRestartTest, Phase)
{
    const QString phase = qEnvironmentVariable(phaseVariable);
    if (phase.isEmpty())
        GTEST_SKIP() << "run by ATextEditCommittedWithReturnIsThereAfterARestart";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    useHome(qEnvironmentVariable(homeVariable));
    QSettings().setValue(OnboardingGate::completedKey, true);

    QmlSetup::prepare();
    QuillmarkApp app(Scheduler::system(), false, "e2e");
    QQuickWindow* window = app.showMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    openJobFromList(*window);
    if (phase == "edit")
        editFirstSegment(*window);
    else
        EXPECT_EQ(WindowItems::visibleTexts(*window, "text-label").join("|").toStdString(), editedTranscript);
}

} // namespace
