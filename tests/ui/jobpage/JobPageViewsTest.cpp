// The page as a person drives it: keys on the player, the guard on Back, and the transcript area that
// stays empty while its views are not built in.
#include "HangCeiling.h"
#include "JobPageFixture.h"
#include "PixelInk.h"
#include "QmlHarness.h"

#include "engines/runners/MarlowaveModelVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/TranslationVM.h"
#include "ui/jobpage/JobPages.h"
#include "ui/jobpage/MediaPlayerController.h"
#include "ui/jobpage/TranscribeJobViewVM.h"
#include "ui/shell/AppTheme.h"
#include "ui/shell/SheetPresenter.h"

#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

namespace {

// The real page in a window, over a fake media backend. Tests send keys and clicks through the
// window and read the outcome from the view models, the backend's seek log or properties of the
// QML items.
class PageViewTest : public JobPageFixture {
protected:
    void SetUp() override
    {
        // The names the QML refers to must be exposed before load(), because its bindings look
        // them up while the page is created.
        window.exposeTo(qml);
        job = makeJob({{"Alpha", 1, 3}, {"Bravo", 3, 5}, {"Charlie", 6, 8}});
        page = openPage(job);
        ASSERT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(1280, 800)));
        media = backend(page);
        // The fake plays no real file, so the length of 10 s has to be reported by hand; the time
        // text shows it as 00:10.
        media->reportDuration(10);
        qml.render();
    }

    QQuickItem* item(const QString& name) const
    {
        auto* found = qml.find<QQuickItem>(name);
        // EXPECT and not ASSERT, since the fatal form cannot be used in a function that returns a
        // value. A misspelt name is therefore logged, but the caller still receives null.
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    // Being a member of the derived class, the scene is destroyed before anything the base fixture
    // owns, so no QML binding outlives the view models there.
    QmlHarness qml;
    TranscribeJob* job = nullptr;
    TranscribeJobViewVM* page = nullptr;
    FakeMediaBackend* media = nullptr;
};

TEST_F(PageViewTest, SpaceOnThePlayButtonPlaysAndPauses)
{
    QQuickItem* play = item("play-pause");
    // Keys are sent to the window, which hands them to the focused item, so the button needs the
    // focus for Space to press it.
    play->forceActiveFocus();
    ASSERT_TRUE(play->hasActiveFocus());
    QTest::keyClick(qml.window(), Qt::Key_Space);
    EXPECT_TRUE(jobVM(job)->isPlaying());
    EXPECT_TRUE(media->isRunning());
    QTest::keyClick(qml.window(), Qt::Key_Space);
    EXPECT_FALSE(jobVM(job)->isPlaying());
}

TEST_F(PageViewTest, CtrlRightSeeksUnlessATextFieldHasFocus)
{
    item("play-pause")->forceActiveFocus();
    QTest::keyClick(qml.window(), Qt::Key_Right, Qt::ControlModifier);
    ASSERT_EQ(media->seekLog.size(), 1);
    EXPECT_DOUBLE_EQ(media->seekLog.last(), 1.0);
    // Completes the first seek before the next key is pressed, so that the second request does not
    // meet one still pending.
    media->finishAllSeeks();
    QTest::keyClick(qml.window(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(media->seekLog.size(), 2);

    // With the cursor in the search field both keys belong to the text: the seek log stays at two
    // entries and the space is typed as the keyword.
    qml.click(item("search-field"));
    ASSERT_TRUE(item("search-field")->hasActiveFocus());
    QTest::keyClick(qml.window(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(qml.window(), Qt::Key_Space);
    EXPECT_EQ(media->seekLog.size(), 2);
    qml.processEvents();
    EXPECT_EQ(jobVM(job)->searchKeyword(), " ");
}

TEST_F(PageViewTest, BackWhileTranslatingAsksFirst)
{
    auto* translation = qobject_cast<TranslationVM*>(page->translationVM());
    translation->setIsTranslating(true);
    // The signal is declared in QML and has no C++ member pointer, so the spy needs the string
    // form.
    QSignalSpy leaving(qml.root(), SIGNAL(leave()));
    qml.click(item("page-back"));
    qml.render();
    // A dialog need not be a visual item itself, so it is looked up as a plain object and its
    // "visible" is read as a property.
    QObject* dialog = qml.findObject("leave-while-translating");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(leaving.size(), 0);
    qml.click(item("leave-cancel"));
    EXPECT_FALSE(page->showConfirmExit());
    EXPECT_EQ(leaving.size(), 0);

    // Cancel has withdrawn the question, so the way out starts over from the Back button.
    qml.click(item("page-back"));
    qml.render();
    qml.click(item("leave-confirm"));
    EXPECT_EQ(leaving.size(), 1);
}

TEST_F(PageViewTest, TranscriptAreaWaitsForItsViewsAndMissingFileShows)
{
    EXPECT_TRUE(item("audio-layout")->isVisible());
    EXPECT_FALSE(item("missing-file")->isVisible());
    jobVM(job)->setCurrentSegment(job->orderedSegments().at(1));
    EXPECT_EQ(item("segment-text")->property("text").toString(), "Bravo");
    EXPECT_EQ(item("time-text")->property("text").toString(), "00:00 / 00:10");
}

TEST_F(JobPageFixture, ModelMenuOpensTheTabOfARowNotDownloaded)
{
    SottovoxModel* parakeet = onboarding.row("pk", ModelType::marlowave, false, false);
    onboarding.marlowave->setModels({parakeet});
    TranscribeJob* job = makeJob({{"Alpha", 1, 3}});
    QmlHarness qml;
    window.exposeTo(qml);
    ASSERT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue(window.jobPages->pageFor(job))}},
                         QSize(1280, 800)));
    qml.render();
    qml.click(qml.find<QQuickItem>("model-menu"));
    qml.render();
    auto* row = qml.find<QQuickItem>("model-row-PK");
    ASSERT_TRUE(row);
    // The row stays enabled although its model is not downloaded, because clicking it is the way
    // to the Settings tab where that model is listed.
    EXPECT_TRUE(row->isEnabled());
    qml.click(row);
    // Moves the fixture's clock by nothing, so that work already due on it can run before the
    // sheet is checked.
    onboarding.clock.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(globalContext.showSettingsSheet());
    EXPECT_EQ(globalContext.initSettingsTab(), SettingsTab::marlowaveModel);
}

// The page as the main window shows it, in a themed window with the sheet stack over it.
bool loadPageOverSheets(QmlHarness& qml, TranscribeJobViewVM* page, QSize size)
{
    // The source below refers to "shownPage" by name, so it has to exist before loadSource()
    // creates the page.
    qml.expose("shownPage", page);
    // The sheet stack is declared after the page; as the later sibling it is drawn on top and gets
    // the mouse first.
    return qml.loadSource(R"(
        import QtQuick
        import "qrc:/qml/common"
        import "qrc:/qml/jobpage"
        import "qrc:/qml/shell"
        ThemedWindow {
            TranscribeJobView { anchors.fill: parent; pageVM: shownPage }
            SheetStack { anchors.fill: parent }
        }
    )", size);
}

// At the default window size the export sheet fits, its buttons are inside the window, and its x closes it.
TEST_F(JobPageFixture, TheExportSheetFitsTheDefaultWindowAndItsCrossClosesIt)
{
    QmlHarness qml;
    window.exposeTo(qml);
    TranscribeJobViewVM* page = openPage(makeJob({{"Alpha", 1, 3}, {"Bravo", 3, 5}}));
    ASSERT_TRUE(loadPageOverSheets(qml, page, QSize(1200, 770)));
    qml.click(qml.item("export-button"));
    ASSERT_TRUE(page->showExportView());
    qml.render();

    const QRectF windowRect(0, 0, 1200, 770);
    for (const char* name : {"transcribe-export-view", "export-save", "export-copy", "export-close"}) {
        QQuickItem* item = qml.item(name);
        ASSERT_TRUE(item) << name;
        // Each rectangle is moved from the item's own coordinates to the window's, and contains()
        // then demands all of it: a button cut off by a single pixel at the bottom fails.
        const QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_TRUE(windowRect.contains(shown)) << name << " at " << shown.y() << "+" << shown.height();
    }

    qml.click(qml.item("export-close"));
    qml.processEvents();
    EXPECT_FALSE(page->showExportView());
    // The page's flag and the presenter's list must agree; a sheet left in the list would still
    // lie over the page.
    EXPECT_EQ(window.sheets->rowCount(), 0);
}

// The export sheet takes the keyboard from the search field behind it, and Escape closes it.
TEST_F(JobPageFixture, EscapeClosesTheExportSheetAndNoKeyReachesThePageBehind)
{
    QmlHarness qml;
    window.exposeTo(qml);
    TranscribeJobViewVM* page = openPage(makeJob({{"Alpha", 1, 3}, {"Bravo", 3, 5}}));
    ASSERT_TRUE(loadPageOverSheets(qml, page, QSize(1200, 770)));
    // Sends each character to the window and not to a chosen item, so the text lands wherever the
    // focus is. That is what lets the test see who holds the keyboard.
    const auto type = [&](const char* text) {
        for (const char* key = text; *key; ++key)
            QTest::keyClick(qml.window(), *key);
    };
    QQuickItem* search = qml.item("search-field");
    qml.click(search);
    type("the");
    qml.click(qml.item("export-button"));
    ASSERT_TRUE(page->showExportView());
    qml.render();
    ASSERT_TRUE(qml.item("transcribe-export-view")->isVisible());

    // If the search field had kept the focus, it would read "thezz" at the end.
    type("zz");
    QTest::keyClick(qml.window(), Qt::Key_Escape);
    qml.processEvents();
    EXPECT_FALSE(page->showExportView());
    EXPECT_EQ(window.sheets->rowCount(), 0);
    EXPECT_EQ(search->property("text").toString(), "the");
}

// A sheet already open takes a change of scheme at once, as the window behind it does.
TEST_F(JobPageFixture, AnOpenSheetFollowsAChangeOfScheme)
{
    // Begins in light, so the first pass of the loop is a real change made while the sheet is
    // open.
    AppTheme::instance().setTheme("light");
    QmlHarness qml;
    window.exposeTo(qml);
    TranscribeJobViewVM* page = openPage(makeJob({{"Alpha", 1, 3}}));
    ASSERT_TRUE(loadPageOverSheets(qml, page, QSize(1200, 770)));
    qml.click(qml.item("export-button"));
    qml.render();
    // Looked up once and used for both schemes, so it is the sheet already open that has to
    // change, not one opened anew.
    QObject* sheet = qml.findObject("presented-sheet");
    ASSERT_TRUE(sheet);
    for (const char* scheme : {"dark", "light"}) {
        AppTheme::instance().setTheme(scheme);
        qml.render();
        EXPECT_EQ(sheet->property("palette").value<QPalette>().color(QPalette::Window),
                  AppTheme::instance().colors().value("window").value<QColor>()) << scheme;
    }
    // The theme is a single object shared by the whole process, so it is set back for the tests
    // that follow.
    AppTheme::instance().setTheme("auto");
}

// A job whose media is missing offers nothing to play: the transport is greyed.
TEST_F(JobPageFixture, AJobWithoutItsMediaOffersNoPlay)
{
    QmlHarness qml;
    window.exposeTo(qml);
    // The last argument makes the job without its media file.
    TranscribeJobViewVM* page = openPage(makeJob({{"Alpha", 1, 3}}, JobType::audio, false));
    ASSERT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(1200, 770)));
    ASSERT_TRUE(qml.item("missing-file")->isVisible());
    for (const char* name : {"play-pause", "previous-segment", "next-segment", "time-slider"})
        EXPECT_FALSE(qml.item(name)->isEnabled()) << name;
    // And it looks it: the buttons are drawn in the greyed colour, not in the live one.
    for (const char* scheme : {"light", "dark"}) {
        AppTheme::instance().setTheme(scheme);
        const QImage frame = qml.render();
        for (const char* name : {"play-pause", "previous-segment", "next-segment"}) {
            // Takes the colour the symbol is really drawn with, judged against the page's
            // background colour.
            const QColor ink = PixelInk::inkIn(frame, PixelInk::areaOf(*qml.item(name)), AppTheme::instance().content());
            const QColor live = AppTheme::instance().colors().value("buttonText").value<QColor>();
            // Smoothed edges mix the symbol's colour with the background, so no exact match can be
            // asked for; it is enough that the colour found lies nearer to the greyed one than to
            // the live one.
            EXPECT_LT(PixelInk::distance(ink, AppTheme::instance().disabledText()), PixelInk::distance(ink, live))
                << scheme << " " << name;
        }
    }
    AppTheme::instance().setTheme("auto");
}

// The panel slides away, so the panes are measured once it has.
bool readable(QmlHarness& qml, bool withChat)
{
    // Draws and measures again until both widths are reached or the ceiling is hit, in which case
    // it returns false. Without the chat only the transcript counts, and the chat pane is not
    // looked up at all.
    return QTest::qWaitFor([&] {
        qml.render();
        const bool chatReadable =
            !withChat || qml.item("chat-pane")->width() >= TranscribeJobViewVM::chatMinimumWidth;
        return qml.item("transcript-area")->width() >= TranscribeJobViewVM::readableTranscriptWidth && chatReadable;
    }, hangCeilingMs);
}

// Beside the side panel the chat leaves the transcript a readable width: at the default size both stay
// open; a page too narrow for both closes one when the other opens.
TEST_F(JobPageFixture, ChatAndSidePanelLeaveTheTranscriptReadable)
{
    struct Case {
        int width;
        bool bothFit;
    };
    // At 1000 the two do not fit side by side; at 1200 and 1400 they do. Each pass builds its own
    // window, job and page, so no layout is carried over from the width before.
    for (const Case c : {Case{1000, false}, Case{1200, true}, Case{1400, true}}) {
        SCOPED_TRACE(c.width);
        QmlHarness qml;
        window.exposeTo(qml);
        TranscribeJob* job = makeJob({{"Alpha", 1, 3}});
        TranscribeJobViewVM* page = openPage(job);
        TranscribeJobVM* vm = jobVM(job);
        // Both flags are set before loading, so that every width starts with the panel open and
        // the chat closed, whatever the job's defaults are.
        vm->setIsRightPanelVisible(true);
        vm->setShowAIChatView(false);
        ASSERT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(c.width, 770)));
        qml.render();

        qml.click(qml.item("chat-toggle"));
        qml.render();
        EXPECT_TRUE(vm->showAIChatView());
        // Where both fit the panel stays open; at 1000 opening the chat must have closed it.
        EXPECT_EQ(vm->isRightPanelVisible(), c.bothFit) << "opening the chat";
        EXPECT_TRUE(readable(qml, true)) << qml.item("transcript-area")->width() << " "
                                         << qml.item("chat-pane")->width();

        // The opposite direction matters only on the narrow page: the panel comes back and the
        // chat gives way.
        if (!c.bothFit) {
            qml.click(qml.item("panel-toggle"));
            qml.render();
            EXPECT_TRUE(vm->isRightPanelVisible());
            EXPECT_FALSE(vm->showAIChatView()) << "opening the panel";
            EXPECT_TRUE(readable(qml, false)) << qml.item("transcript-area")->width();
        }
    }
}

TEST(TimestampViewTest, TappingAPartSetsTheStepOfItsRow)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.load("TimestampInlineEditView", {{"startTime", 12.34}, {"endTime", 20.0}}, QSize(260, 100)));
    QObject* editor = qml.root();
    QSignalSpy edits(editor, SIGNAL(startEdited(double)));
    qml.render();
    // No part has been tapped yet, so the step is a hundredth of a second: 12.34 becomes 12.35.
    // The tolerance takes up the rounding of binary fractions.
    qml.click(qml.find<QQuickItem>("start-up"));
    ASSERT_EQ(edits.size(), 1);
    EXPECT_NEAR(edits.last().first().toDouble(), 12.35, 1e-4);
    // The editor reports an edit through its signal, and the test plays the owner that hands the
    // value back. The next step then starts at 12.35 and not at 12.34.
    editor->setProperty("startTime", edits.last().first()); // the row takes the new time
    EXPECT_EQ(qml.find<QQuickItem>("start-millisecond")->property("text").toString(), "35");

    auto* seconds = qml.find<QQuickItem>("start-second");
    const QColor before = seconds->property("color").value<QColor>();
    // Tapping the seconds marks them by a change of colour and makes the step one second, so the
    // same button now leads from 12.35 to 13.35.
    qml.click(seconds);
    EXPECT_NE(seconds->property("color").value<QColor>(), before);
    qml.click(qml.find<QQuickItem>("start-up"));
    EXPECT_NEAR(edits.last().first().toDouble(), 13.35, 1e-4);
}

} // namespace

// A running job's transcript that fits its area shows from its first row: following the newest row leaves
// no rows hidden above and no empty space below.
TEST_F(JobPageFixture, ARunningTranscriptThatFitsShowsFromItsFirstRow)
{
    TranscribeJob* job = makeJob({{"Alpha", 0, 2}, {"Bravo", 2, 5}, {"Charlie", 5, 8}, {"Delta", 8, 11}});
    // The status is set before the page opens, so the list follows the newest row from the start.
    job->setJobStatus(JobStatus::running);
    QmlHarness qml;
    window.exposeTo(qml);
    TranscribeJobViewVM* page = openPage(job);
    ASSERT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(1200, 770)));
    QQuickItem* list = qml.item("segment-list");
    QObject* follow = qml.findObject("follow-scroll");
    ASSERT_TRUE(list && follow);
    // Following the newest row is animated, so the position is read only when neither that
    // animation nor the list itself is moving any more.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qml.render();
        return !follow->property("running").toBool() && !list->property("moving").toBool();
    }, hangCeilingMs));
    // A precondition of the test: only when the rows are shorter than the list is showing the
    // first row the right outcome.
    ASSERT_LT(list->property("contentHeight").toReal(), list->height());
    // A list view's content need not begin at 0, so the top is where contentY equals originY.
    EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), list->property("originY").toReal());
}

// The chat button's symbol must not read as something else in this app: the star is a favourite's.
TEST_F(PageViewTest, TheChatButtonIsNotAFavouriteStar)
{
    // "icon.source" is a grouped property; QQmlProperty follows the dotted path, which
    // QObject::property() would not.
    const QString icon = QQmlProperty::read(item("chat-toggle"), "icon.source").toUrl().toString();
    // An empty address would pass the star check below without proving anything.
    EXPECT_FALSE(icon.isEmpty());
    EXPECT_FALSE(icon.contains("star")) << icon.toStdString();
}

// A job with nothing to play says why: a web video never downloaded is not a missing file. The reason
// stays inside the player.
TEST_F(JobPageFixture, ThePlayerSaysWhyThereIsNothingToPlay)
{
    struct Case {
        JobType type;
        const char* title;
        const char* text;
    };
    // Both web types share one explanation, while a local file gets the other. Checking all three
    // keeps a web job from being reported as a lost file.
    const Case cases[] = {
        {JobType::youtube, "Not Downloaded", "The web video has not been downloaded, so there is nothing to play."},
        {JobType::youtubeAudio, "Not Downloaded", "The web video has not been downloaded, so there is nothing to play."},
        {JobType::audio, "Source File Missing", "The original media file could not be found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.type).toStdString());
        TranscribeJob* job = makeJob({}, c.type, false);
        job->setJobStatus(JobStatus::failed);
        QmlHarness qml;
        window.exposeTo(qml);
        TranscribeJobViewVM* page = openPage(job);
        ASSERT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(1200, 770)));
        EXPECT_EQ(qml.item("missing-title")->property("text").toString(), c.title);
        QQuickItem* text = qml.item("missing-text");
        EXPECT_EQ(text->property("text").toString(), c.text);
        // Both rectangles are compared in window coordinates, so a text that wraps to more lines
        // than the notice has room for fails the test.
        QQuickItem* notice = qml.item("missing-file");
        EXPECT_TRUE(notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()))
                        .contains(text->mapRectToScene(QRectF(0, 0, text->width(), text->height()))));
    }
}

// A running job's page says it runs beside its bar, as its row in the list does.
TEST_F(JobPageFixture, ARunningJobsPageSaysItRuns)
{
    TranscribeJob* job = makeJob({});
    job->setJobStatus(JobStatus::running);
    QmlHarness qml;
    window.exposeTo(qml);
    TranscribeJobViewVM* page = openPage(job);
    ASSERT_TRUE(qml.load("TranscribeJobView", {{"pageVM", QVariant::fromValue<QObject*>(page)}}, QSize(1200, 770)));
    ASSERT_TRUE(qml.item("progress-row")->isVisible());
    QQuickItem* status = qml.item("status-text");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->property("text").toString(), "Running");
    // An item can count as visible and still be squeezed to no width by its row, so the width is
    // checked as well.
    EXPECT_GT(status->width(), 0);
}
