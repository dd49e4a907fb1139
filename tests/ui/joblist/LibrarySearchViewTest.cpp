// The job list's search through every transcript as the application shows it, over a real store and a
// generated recording played by the real media player into a private sound server: typing shows the
// matches under the job rows, Down and Enter open the page on the match with the playhead at its start
// and the page's own search on what the match found. Skipped only where pulseaudio is not installed.
#include "QmlHarness.h"
#include "RealPlayerWindow.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/joblist/JobListVM.h"
#include "ui/joblist/LibrarySearchVM.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/shell/MainWindowVM.h"

#include <QFontMetricsF>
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
        auto* speaker = new SegmentSpeaker("Quentin", 0, std::nullopt);
        job->appendSpeaker(speaker);
        for (int index = 0; index < kSegments; ++index) {
            const QString text = index == kTarget ? "Then the lighthouse keeper waved at us"
                                                  : QString("We walked on past mooring %1").arg(index);
            auto* segment = new TranscribeSegment(text, job, 0.5f * index, 0.5f * index + 0.5f, 0.5f, index);
            if (index == kTarget)
                segment->setSpeaker(speaker);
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

    // Types into the job list's search field and waits for the library's first page.
    void search(const QString& typed)
    {
        qml.click(qml.item("search-field"));
        for (QChar character : typed)
            QTest::keyClick(qml.window(), character.toLatin1());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.librarySearch->hasResults(); }, hangCeilingMs))
            << "nothing found for " << typed.toStdString();
        qml.render();
    }

    // The texts of the items with this name under the results, top to bottom.
    QStringList resultTexts(const QString& name)
    {
        QList<QQuickItem*> found;
        collect(qml.item("transcript-result-list"), name, found);
        std::sort(found.begin(), found.end(), [](QQuickItem* one, QQuickItem* other) {
            return one->mapToScene({}).y() < other->mapToScene({}).y();
        });
        QStringList texts;
        for (QQuickItem* item : found)
            texts << item->property("text").toString();
        return texts;
    }

    static void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
    {
        for (QQuickItem* child : root->childItems()) {
            if (child->objectName() == name)
                found << child;
            collect(child, name, found);
        }
    }

    TranscribeJobVM* opened() { return window.jobList->getTranscribeJobVM(job); }

    QmlHarness qml;
    TranscribeJob* job = nullptr;
};

TEST_F(LibrarySearchViewTest, DownAndEnterOnAMatchOpenTheJobAtItWithThePlayheadThere)
{
    ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 770))) << qml.warnings().join("\n").toStdString();
    search("Lighthouse");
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
    EXPECT_EQ(jobVM->searchKeyword(), "lighthouse") << "the page searches the word as the match has it";
    EXPECT_EQ(jobVM->totalMatches(), 1);

    QQuickItem* pageItem = qml.item("job-page");
    QQuickItem* pageSearch = below(pageItem, "search-field");
    ASSERT_TRUE(pageSearch);
    EXPECT_EQ(pageSearch->property("text").toString(), "lighthouse");
    // The player shows where it is once the media has loaded, not its beginning.
    QQuickItem* timeText = below(pageItem, "time-text");
    ASSERT_TRUE(timeText);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeText->property("text").toString().contains("--"); }, hangCeilingMs));
    qml.render();
    EXPECT_EQ(timeText->property("text").toString().toStdString(), "00:48 / 01:02");
    EXPECT_EQ(below(pageItem, "time-slider")->property("value").toDouble(), target->start());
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

struct Landing {
    const char* name;
    QString typed;
    // What the page's own search then holds; empty where the match was the speaker's name.
    QString pageSearch;
};

class LandingOnWhatMatched : public LibrarySearchViewTest, public ::testing::WithParamInterface<Landing> {};

// However the words were typed, the page opens on the match with its search on what the result marked.
TEST_P(LandingOnWhatMatched, theJobPageOpensOnTheMatchWithWhatItFoundMarked)
{
    ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 770))) << qml.warnings().join("\n").toStdString();
    search(GetParam().typed);
    QTest::keyClick(qml.window(), Qt::Key_Down);
    QTest::keyClick(qml.window(), Qt::Key_Return);
    ASSERT_EQ(window.mainWindow->currentJob(), job);
    TranscribeSegment* target = job->orderedSegments().at(kTarget);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened()->searchCurrentSegment() == target; }, hangCeilingMs))
        << "the page did not land on the match";
    EXPECT_EQ(opened()->currentSegment(), target);
    EXPECT_EQ(below(qml.item("job-page"), "search-field")->property("text").toString().toStdString(),
              GetParam().pageSearch.toStdString());
    if (GetParam().pageSearch.isEmpty())
        return;
    const std::optional<SegmentMatch> current = opened()->currentMatch();
    ASSERT_TRUE(current) << "the page's search finds nothing";
    EXPECT_EQ(current->segmentID, target->id());
    EXPECT_EQ(target->text().mid(current->start, current->length), GetParam().pageSearch);
}

const Landing kLandings[] = {
    {"wordsApart", "waved lighthouse", "lighthouse"},
    {"quotedPhrase", "\"lighthouse keeper\"", "lighthouse keeper"},
    {"prefix", "keep*", "keeper"},
    {"speakerName", "quentin", ""},
};

INSTANTIATE_TEST_SUITE_P(LibrarySearchView, LandingOnWhatMatched, ::testing::ValuesIn(kLandings),
                         [](const auto& info) { return std::string(info.param.name); });

// Words in different segments find the job; its matches follow the transcript, and the job list's "No jobs
// found" stays away while the transcripts hold a match.
TEST_F(LibrarySearchViewTest, WordsInDifferentSegmentsFindTheJobWithItsMatchesInTimeOrder)
{
    ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 770))) << qml.warnings().join("\n").toStdString();
    search("lighthouse mooring");
    const QStringList times = resultTexts("transcript-result-time");
    ASSERT_EQ(times.size(), 50) << "one page of matches";
    QStringList sorted = times;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(times.join(" ").toStdString(), sorted.join(" ").toStdString());
    EXPECT_TRUE(resultTexts("transcript-result-text").join(" ").contains(">lighthouse</span>"))
        << "the best match, the only one with the rarer word, is on the page";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.jobListVM->debouncedSearchText() == "lighthouse mooring"; },
                                hangCeilingMs));
    qml.render();
    EXPECT_TRUE(window.jobListVM->isEmpty()) << "no job's title holds the words";
    EXPECT_FALSE(qml.item("empty-state")->isVisible());
}

// A title or speaker name holding markup is shown as the characters it is, as the job list shows it.
TEST_F(LibrarySearchViewTest, TitlesAndSpeakerNamesAreDrawnAsPlainText)
{
    const QString title = "<b>Bold</b> <i>x</i> <img src=\"missing.png\">";
    auto* marked = new TranscribeJob(JobType::audio, title, "", "");
    onboarding.context->insert(marked);
    auto* speaker = new SegmentSpeaker("<u>Ann</u>", 0, std::nullopt);
    marked->appendSpeaker(speaker);
    (new TranscribeSegment("A cormorant dried its wings", marked, 1, 2, 0.5f, 0))->setSpeaker(speaker);
    marked->setJobStatus(JobStatus::completed);
    ASSERT_FALSE(onboarding.context->save());
    window.jobList->prependJob(marked);
    ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 770))) << qml.warnings().join("\n").toStdString();
    search("cormorant");
    for (const auto& [name, text] : {std::pair(QString("transcript-result-job-title"), title),
                                     std::pair(QString("transcript-result-speaker"), QString("<u>Ann</u>"))}) {
        QQuickItem* shown = qml.item(name);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->property("text").toString(), text);
        // Drawn as markup, the tags take no room and the words are narrower than the characters typed.
        const QFontMetricsF metrics(shown->property("font").value<QFont>());
        EXPECT_GE(shown->property("contentWidth").toDouble(), std::floor(metrics.horizontalAdvance(text)))
            << name.toStdString() << " is drawn as rich text";
    }
}

} // namespace
