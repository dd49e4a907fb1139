// The job list's search through every transcript as the application shows it, over a real store and a
// generated recording played by the real media player into a private sound server: typing shows the
// matches under the job rows, Down and Enter open the page on the match with the playhead at its start.
// Skipped only where pulseaudio is not installed.
#include "QmlHarness.h"
#include "RealPlayerWindow.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/joblist/JobListVM.h"
#include "ui/joblist/LibrarySearchVM.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/shell/MainWindowVM.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kSegments = 120;
constexpr int kTarget = 97;

class LibrarySearchViewTest : public ::testing::Test, public RealPlayerWindow {
protected:
    void SetUp() override
    {
        if (!PulseServer::installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_TRUE(toneReady(mediaPath(), 62));
        job = new TranscribeJob(JobType::audio, "harbour walk", "", "");
        onboarding.context->insert(job);
        job->setUrl(QUrl::fromLocalFile(mediaPath()));
        for (int index = 0; index < kSegments; ++index) {
            const QString text = index == kTarget ? "Then the lighthouse keeper waved at us"
                                                  : QString("We walked on past mooring %1").arg(index);
            new TranscribeSegment(text, job, 0.5f * index, 0.5f * index + 0.5f, 0.5f, index);
        }
        job->setJobStatus(JobStatus::completed);
        ASSERT_FALSE(onboarding.context->save());
        window.jobList->prependJob(job);
        window.exposeTo(qml);
    }

    QString mediaPath() const { return onboarding.home.path() + "/harbour.wav"; }

    static QQuickItem* below(QQuickItem* root, const QString& name)
    {
        for (QQuickItem* child : root->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = below(child, name))
                return found;
        }
        return nullptr;
    }

    QmlHarness qml;
    TranscribeJob* job = nullptr;
};

TEST_F(LibrarySearchViewTest, DownAndEnterOnAMatchOpenTheJobAtItWithThePlayheadThere)
{
    ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 770))) << qml.warnings().join("\n").toStdString();
    qml.click(qml.item("search-field"));
    for (QChar character : QString("Lighthouse"))
        QTest::keyClick(qml.window(), character.toLatin1());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.librarySearch->hasResults(); }, hangCeilingMs));
    qml.render();
    QQuickItem* match = qml.item("transcript-result-text");
    ASSERT_TRUE(match && match->isVisible());
    EXPECT_TRUE(match->property("text").toString().contains(">lighthouse</span>", Qt::CaseInsensitive))
        << match->property("text").toString().toStdString();
    EXPECT_EQ(window.jobListVM->searchText(), "Lighthouse") << "the job list's own filter still gets the text";

    QTest::keyClick(qml.window(), Qt::Key_Down);
    QTest::keyClick(qml.window(), Qt::Key_Return);
    ASSERT_EQ(window.mainWindow->currentJob(), job);
    auto* page = qobject_cast<TranscribeJobViewVM*>(window.jobPages->pageFor(job));
    auto* player = qobject_cast<MediaPlayerController*>(page->player());
    TranscribeJobVM* jobVM = window.jobList->getTranscribeJobVM(job);
    TranscribeSegment* target = job->orderedSegments().at(kTarget);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() == target->start(); }, hangCeilingMs))
        << "the playhead is at " << player->currentTime();
    EXPECT_FALSE(jobVM->isPlaying()) << "opening places the playhead; it does not play";
    EXPECT_EQ(jobVM->currentSegment(), target);
    EXPECT_EQ(jobVM->searchKeyword(), "Lighthouse");
    EXPECT_EQ(jobVM->totalMatches(), 1);

    QQuickItem* pageItem = qml.item("job-page");
    QQuickItem* pageSearch = below(pageItem, "search-field");
    ASSERT_TRUE(pageSearch);
    EXPECT_EQ(pageSearch->property("text").toString(), "Lighthouse");
    QQuickItem* list = below(pageItem, "segment-list");
    ASSERT_TRUE(list);
    auto rowShown = [&] {
        qml.render();
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, kTarget));
        const double top = list->property("contentY").toDouble();
        return row && row->y() >= top && row->y() + row->height() <= top + list->height();
    };
    EXPECT_TRUE(QTest::qWaitFor(rowShown, hangCeilingMs)) << "the list scrolls to the match";
}

// A job whose title holds the words is listed by its title, and Enter on that line opens the job.
TEST_F(LibrarySearchViewTest, AJobFoundByItsTitleIsListedAndOpens)
{
    ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 770))) << qml.warnings().join("\n").toStdString();
    qml.click(qml.item("search-field"));
    for (QChar character : QString("walk harbour"))
        QTest::keyClick(qml.window(), character.toLatin1());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.librarySearch->hasResults(); }, hangCeilingMs));
    qml.render();
    QQuickItem* line = qml.item("transcript-result");
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_EQ(qml.item("transcript-result-speaker")->property("text").toString(), "Title");
    QQuickItem* text = qml.item("transcript-result-text");
    EXPECT_TRUE(text->property("text").toString().contains(">harbour</span>", Qt::CaseInsensitive))
        << text->property("text").toString().toStdString();
    // The job list filters after a pause in the typing, later than the library's search answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.jobListVM->debouncedSearchText() == "walk harbour"; }, hangCeilingMs))
        << "the job list never took the typed text: " << window.jobListVM->debouncedSearchText().toStdString();
    EXPECT_TRUE(window.jobListVM->listed().isEmpty()) << "the job list's own filter takes the text as one string";

    QTest::keyClick(qml.window(), Qt::Key_Down);
    QTest::keyClick(qml.window(), Qt::Key_Return);
    EXPECT_EQ(window.mainWindow->currentJob(), job);
}

} // namespace
