/*
 * Loads the home view into a test window and drives it with clicks, key presses and drag events,
 * then checks both the view models and the items, which are found by object name. The fixture's
 * view models are exposed to QML before the view is loaded, and view and test share them, so a
 * test can act on one side and check the other. Jobs go into the store and then to the front of
 * the job list. After a change the tests render or process events before they look at items that
 * the change creates, moves or removes.
 */
#include "HangCeiling.h"
#include "FakeScheduler.h"
#include "MainWindowFixture.h"
#include "OnboardingFixture.h"
#include "QmlHarness.h"

#include "model/ModelContext.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobListVM.h"
#include "ui/joblist/JobListVM.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/MainWindowVM.h"
#include "ui/shell/PopupTextVM.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The main window's home view over a real store, driven by clicks and drops as a person would.
class JobListViewsTest : public ::testing::Test {
protected:
    // The order of these members matters. The clock comes before the objects built with it, the
    // window after all it is given, and the QML harness last, so that it is destroyed first, while
    // the objects its bindings read still exist.
    OnboardingFixture onboarding;
    FakeScheduler clock{QDateTime::currentDateTime()};
    PopupTextVM popupText{clock};
    GlobalContextVM globalContext;
    MainWindowFixture window{onboarding, globalContext, clock};
    QmlHarness qml;

    void SetUp() override
    {
        // The names must be known before HomeView is loaded, since its bindings look them up as
        // they are created. QML gets pointers to the fixture's own members.
        qml.expose("popupTextVM", &popupText);
        qml.expose("globalContextVM", &globalContext);
        window.exposeTo(qml);
    }
    // Adds a job whose media does not exist. It goes into the store and then to the front of the
    // list, so the job added last is on top. The batch id is set just when one is given, which
    // leaves a single job outside any batch.
    TranscribeJob* addJob(const QString& title, JobStatus status, const QString& batchId = {})
    {
        auto* job = new TranscribeJob(JobType::audio, title, "", "/nowhere/" + title);
        job->setJobStatus(status);
        if (!batchId.isEmpty())
            job->setBatchId(batchId);
        onboarding.context->insert(job);
        window.jobList->prependJob(job);
        return job;
    }
    // The focused item's name, or "job-list" while the focus is on the list or on a line of it (a line has
    // no name of its own).
    static QString focusedName(QQuickWindow* shown)
    {
        // With no focus the result is empty, and a named item gives its own name. An unnamed one
        // is followed up through its parents, where "job-list" is the one name looked for, so an
        // unnamed item elsewhere gives an empty string too.
        QQuickItem* focused = shown->activeFocusItem();
        if (!focused || !focused->objectName().isEmpty())
            return focused ? focused->objectName() : QString();
        for (QQuickItem* at = focused; at; at = at->parentItem())
            if (at->objectName() == "job-list")
                return at->objectName();
        return QString();
    }
    void show()
    {
        // The drop test relies on this size: its point (600, 400) is the middle of the window.
        ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 800)));
        qml.render();
    }
    // Used for items that must be there, as the tests use the result at once. Where an item may be
    // absent they call qml.find() and test for null.
    QQuickItem* item(const char* name) { return qml.item(name); }
    // Read from the job list itself, so the category, the search and collapsed batches have no
    // effect on it.
    QStringList titles() const
    {
        QStringList result;
        for (TranscribeJob* job : window.jobList->jobs())
            result.append(job->title());
        return result;
    }
};

TEST_F(JobListViewsTest, SidebarClicksChooseTheCategory)
{
    show();
    EXPECT_EQ(window.mainWindow->selectedCategory(), "all");
    EXPECT_TRUE(qml.find<QQuickItem>("home-header"));
    // The view starts on "all", so "all" comes last and every click in the loop is a real change.
    // The main window and the list keep a category each, and one click must set both.
    for (const char* category : {"files", "bulks", "recordings", "youtube", "all"}) {
        qml.click(item(qPrintable(QStringLiteral("menu-") + category)));
        EXPECT_EQ(window.mainWindow->selectedCategory(), category);
        EXPECT_EQ(window.jobListVM->category(), category);
    }
    qml.click(item("menu-files"));
    qml.render();
    EXPECT_FALSE(qml.find<QQuickItem>("home-header")) << "only the dashboard has the header";
    // Settings stands in the same menu but is no category: it opens its sheet and leaves "files"
    // chosen.
    qml.click(item("menu-settings"));
    EXPECT_TRUE(globalContext.showSettingsSheet());
    EXPECT_EQ(window.mainWindow->selectedCategory(), "files");
}

TEST_F(JobListViewsTest, ABatchHeadersDateEndsWhereAJobRowsDateEnds)
{
    // Built by hand because addJob() makes ordinary jobs, and a header needs the virtual flag and
    // its own type.
    auto* batch = new TranscribeJob(JobType::bulk_export, "Bulk Export - b1", "", "");
    batch->setIsBatchVirtualJob(true);
    batch->setBatchId("b1");
    onboarding.context->insert(batch);
    window.jobList->prependJob(batch);
    addJob("member", JobStatus::completed, "b1");
    // The member's row is hidden while its batch is collapsed, so this job outside the batch
    // supplies the row date to compare with.
    addJob("single", JobStatus::completed);
    show();
    // The two dates sit in different parents, so their own x values cannot be compared. The right
    // edge, at x = width, is mapped to the scene first; one pixel is allowed for rounding.
    const auto rightEdge = [&](const char* name) {
        QQuickItem* date = item(name);
        return date->mapToScene(QPointF(date->width(), 0)).x();
    };
    EXPECT_NEAR(rightEdge("batch-date"), rightEdge("row-date"), 1.0);
}

TEST_F(JobListViewsTest, ARowClickOpensTheJobsPageAndBackReturns)
{
    addJob("interview", JobStatus::completed);
    show();
    qml.click(item("row-title"));
    ASSERT_EQ(window.mainWindow->currentJob(), window.jobList->jobs().first());
    EXPECT_TRUE(item("job-page")->isVisible());
    EXPECT_TRUE(item("missing-file")->isVisible()) << "the job's media does not exist";
    qml.click(item("page-back"));
    EXPECT_EQ(window.mainWindow->currentJob(), nullptr);
    // The model has no current job at once, but the page's items go away only when events are
    // processed.
    qml.processEvents();
    EXPECT_FALSE(qml.find<QQuickItem>("page-back"));
}

// On a job's page F6 (or Ctrl+L) moves the keyboard's focus to the first control of the next part, in
// reading order and round again: the toolbar, the transcript, the player, the side panel; Shift+F6 goes back.
TEST_F(JobListViewsTest, F6MovesTheFocusBetweenThePartsOfAJobsPage)
{
    TranscribeJob* job = addJob("interview", JobStatus::completed);
    // The file is empty but exists, so the page does not take the job's media for missing. The
    // temporary QFile closes it again at the end of the statement.
    const QString media = onboarding.home.path() + "/interview.wav";
    ASSERT_TRUE(QFile(media).open(QIODevice::WriteOnly));
    job->setUrl(QUrl::fromLocalFile(media));
    // Gives the transcript one segment, so that its list has a row for the focus to land on.
    new TranscribeSegment("Good morning.", job, 0.0f, 1.5f, 1.5f, 0);
    show();
    QQuickWindow* shown = qml.window();
    // Key presses need an active window to have a focus item, so the test waits for activation, up
    // to the hang ceiling.
    shown->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown, hangCeilingMs));
    window.mainWindow->openJob(job);
    qml.render();
    // The order in which the focus must travel. The transcript counts as two parts here, its
    // header and its text area, which makes five stops.
    const QStringList parts{"page-toolbar", "transcript-header", "transcript-area", "player-pane", "side-panel"};
    // The focus sits on some control inside a part, so the search climbs from it to the nearest
    // ancestor named in the list. Outside all parts it gives an empty string, whose index is -1.
    const auto focusedPart = [&] {
        for (QQuickItem* at = shown->activeFocusItem(); at; at = at->parentItem())
            if (parts.contains(at->objectName()))
                return at->objectName();
        return QString();
    };
    // Where the first press lands is left open as long as it is one of the parts; the later steps
    // are counted from there.
    QTest::keyClick(shown, Qt::Key_F6);
    const qsizetype first = parts.indexOf(focusedPart());
    ASSERT_GE(first, 0) << "F6 puts the focus in a part of the page";
    // Five steps lead once round: starting from index 0 they give 1, 2, 3, 4 and 0 again. Even
    // steps press Ctrl+L and odd ones F6, which shows that both keys move along the same round.
    for (qsizetype step = 1; step <= parts.size(); ++step) {
        const bool withCtrlL = step % 2 == 0;
        QTest::keyClick(shown, withCtrlL ? Qt::Key_L : Qt::Key_F6, withCtrlL ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(focusedPart(), parts[(first + step) % parts.size()]) << "step " << step;
        // In the transcript the focus is on the list or its current row, where the arrows move between segments.
        if (focusedPart() == "transcript-area") {
            // A ListView places its rows inside a content item, so the list is a row's
            // grandparent. That is why two parents are climbed, and each is checked for null.
            QQuickItem* focused = shown->activeFocusItem();
            const bool inList = focused->objectName() == "segment-list"
                                || (focused->parentItem() && focused->parentItem()->parentItem()
                                    && focused->parentItem()->parentItem()->objectName() == "segment-list");
            EXPECT_TRUE(inList) << focused->metaObject()->className();
        }
    }
    // Round once, the focus is in the first part again, and Shift+F6 goes back to the one before it.
    QTest::keyClick(shown, Qt::Key_F6, Qt::ShiftModifier);
    // The size is added before subtracting one so that the index cannot go negative: from 0 it
    // gives (0 + 5 - 1) % 5 = 4, the last part.
    EXPECT_EQ(focusedPart(), parts[(first + parts.size() - 1) % parts.size()]) << "Shift+F6 goes back";
}

// The job list by keys: Tab reaches it, the first job is the current one (past the day's header), Down and
// Up move between jobs, and Return opens the one the keys are on.
TEST_F(JobListViewsTest, TheKeysMoveThroughTheJobsAndOpenOne)
{
    addJob("first", JobStatus::completed);
    addJob("second", JobStatus::completed);
    show();
    QQuickWindow* shown = qml.window();
    shown->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown, hangCeilingMs));
    const auto focused = [&] { return focusedName(shown); };
    // Tab is pressed until the focus arrives, at most 20 times, so a list that cannot be reached
    // fails the next check instead of looping for ever.
    for (int press = 0; press < 20 && focused() != "job-list"; ++press)
        QTest::keyClick(shown, Qt::Key_Tab);
    ASSERT_EQ(focused(), "job-list") << "Tab reaches the list";
    auto* list = qml.find<QQuickItem>("job-list");
    // Looks inside the list's current line for a job title and returns the first one found. A line
    // without one, such as a day's header, gives an empty string.
    const auto titleOfCurrent = [&]() -> QString {
        auto* line = list->property("currentItem").value<QQuickItem*>();
        if (!line)
            return {};
        for (QQuickItem* title : line->findChildren<QQuickItem*>("row-title"))
            return title->property("text").toString();
        return {};
    };
    // The row the keys are on has the focus, and tells a screen reader so; it is the one that takes the focus.
    const auto focusedOnTheBus = [&](QQuickItem* line) {
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(line->property("item").value<QQuickItem*>());
        return row && row->state().focused && row->state().focusable;
    };
    // Which of the two jobs is on top is not assumed; the rest of the test compares with what is
    // found here.
    const QString top = titleOfCurrent();
    ASSERT_FALSE(top.isEmpty()) << "a job, not the day's header, is current";
    auto* topLine = list->property("currentItem").value<QQuickItem*>();
    EXPECT_TRUE(focusedOnTheBus(topLine));
    QTest::keyClick(shown, Qt::Key_Down);
    const QString below = titleOfCurrent();
    EXPECT_NE(below, top);
    EXPECT_TRUE(focusedOnTheBus(list->property("currentItem").value<QQuickItem*>()));
    // The focus must also have left the old row, or a screen reader would be told of two focused
    // rows.
    EXPECT_FALSE(focusedOnTheBus(topLine));
    EXPECT_TRUE(QStringList({"first", "second"}).contains(below)) << below.toStdString();
    QTest::keyClick(shown, Qt::Key_Up);
    EXPECT_EQ(titleOfCurrent(), top);
    // Moves off the first job again, so that Return has to open the row the keys are on and not
    // just the one that was current at the start.
    QTest::keyClick(shown, Qt::Key_Down);
    QTest::keyClick(shown, Qt::Key_Return);
    auto* opened = qobject_cast<TranscribeJob*>(window.mainWindow->currentJob());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->title(), below);
}

// Once a control above the jobs had the focus, Tab round the window still stops on the list itself; Back
// from a job's page gives the list the focus.
TEST_F(JobListViewsTest, AfterBackFromAJobsPageTabReachesTheListAgain)
{
    TranscribeJob* job = addJob("interview", JobStatus::completed);
    show();
    QQuickWindow* shown = qml.window();
    shown->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown, hangCeilingMs));
    const auto focused = [&] { return focusedName(shown); };
    // Presses Tab up to 40 times until the named item has the focus, and not at all if it already
    // has it. Success gives an empty string; otherwise the names visited are joined, so that a
    // failed comparison with "" prints the way the focus went.
    const auto tabTo = [&](const QString& name) {
        QStringList visited;
        for (int press = 0; press < 40 && focused() != name; ++press) {
            QTest::keyClick(shown, Qt::Key_Tab);
            visited << focused();
        }
        return focused() == name ? QString() : visited.join(", ");
    };
    // Puts the focus on a control above the jobs first, which is the condition under which the
    // list must still be reached later.
    ASSERT_EQ(tabTo("card-import").toStdString(), "") << "Tab reaches the Import card";
    window.mainWindow->openJob(job);
    qml.render();
    ASSERT_EQ(tabTo("page-back").toStdString(), "") << "Tab reaches Back";
    QTest::keyClick(shown, Qt::Key_Space);
    ASSERT_EQ(window.mainWindow->currentJob(), nullptr) << "Space on Back leaves the page";
    qml.render();
    // No Tab is pressed between Back and this check, so leaving the page has to hand the focus to
    // the list by itself.
    EXPECT_EQ(focused().toStdString(), "job-list");
    // The focus starts on the list, so reaching the search field, the list again and the Import
    // card takes it round the window, past the list's place in the order.
    for (const QString& name : {"search-field", "job-list", "card-import"})
        EXPECT_EQ(tabTo(name).toStdString(), "") << "Tab never reached " << name.toStdString();
}

// The mode switch says what it switches in words on the screen, not only in a tooltip.
TEST_F(JobListViewsTest, TheEditModeSwitchShowsItsLabel)
{
    addJob("finished", JobStatus::completed);
    show();
    // A control's contentItem is the item that draws its label. The width is checked as well,
    // since a label can count as visible and still have no room.
    auto* label = item("edit-mode")->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->property("text").toString(), "Edit mode");
    EXPECT_GT(label->width(), 0);
}

TEST_F(JobListViewsTest, SelectAllAndDeleteKeepsTheRunningJob)
{
    addJob("finished", JobStatus::completed);
    addJob("busy", JobStatus::running);
    addJob("broken", JobStatus::failed);
    show();
    qml.click(item("edit-mode"));
    ASSERT_TRUE(window.jobListVM->isSelectionEnabled());
    // The running job is selected with the others, hence 3; it is left out later, when the
    // deletion runs.
    qml.click(item("select-all"));
    EXPECT_EQ(window.jobListVM->selectedCount(), 3);
    qml.click(item("delete-selected"));
    ASSERT_TRUE(window.jobListVM->showDeleteConfirmation());
    qml.render();
    ASSERT_TRUE(item("confirm-delete-files")->isVisible());
    ASSERT_TRUE(item("cancel-delete")->isVisible());
    qml.click(item("confirm-delete"));
    // The clock has not moved since the click, so the deletion has not finished and its overlay
    // can be seen.
    EXPECT_TRUE(item("deleting-overlay")->isVisible());
    // The deletion goes forward one step per scheduler turn, and ten turns of no length are enough
    // for three jobs.
    for (int turn = 0; turn < 10; ++turn)
        clock.advance(0ms);
    qml.processEvents();
    EXPECT_FALSE(window.jobListVM->isDeletingJobs());
    // Both idle jobs are gone from the job list itself, not just from view.
    EXPECT_EQ(titles(), QStringList{"busy"});
    EXPECT_FALSE(item("deleting-overlay")->isVisible());
}

TEST_F(JobListViewsTest, ABatchHeaderExpandsAndCollapses)
{
    // The header is inserted before its members, and what joins them is the id "1" that all three
    // carry.
    auto* batch = new TranscribeJob(JobType::bulk_export, "Bulk Export - 1", "", "");
    batch->setIsBatchVirtualJob(true);
    batch->setBatchId("1");
    onboarding.context->insert(batch);
    window.jobList->prependJob(batch);
    addJob("first member", JobStatus::queued, "1");
    addJob("second member", JobStatus::completed, "1");
    show();
    // Walks the tree of visual children from the window's root and counts the visible job titles.
    // The header's title has another name, "batch-title", and is not counted, so 2 means that both
    // members are on show. An item under a hidden parent is not visible either.
    const auto memberTitles = [&] {
        int shown = 0;
        QList<QQuickItem*> pending{qml.window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* next = pending.takeFirst();
            shown += next->objectName() == "row-title" && next->isVisible() ? 1 : 0;
            pending.append(next->childItems());
        }
        return shown;
    };
    EXPECT_EQ(memberTitles(), 0);
    qml.click(item("batch-title"));
    qml.render();
    EXPECT_EQ(memberTitles(), 2);
    qml.click(item("batch-title"));
    qml.render();
    EXPECT_EQ(memberTitles(), 0);
}

TEST_F(JobListViewsTest, ADropOfMediaMakesJobs)
{
    QDir().mkpath(onboarding.home.path() + "/media");
    const QString wav = onboarding.home.path() + "/media/voice.wav";
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A silent WAV header is enough for the content type.
    const QByteArray header = QByteArray("RIFF") + QByteArray("\x24\x00\x00\x00", 4) + "WAVEfmt "
        + QByteArray("\x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00", 20) + "data"
        + QByteArray(4, '\0');
    // The byte arrays above are given with their lengths because they contain zero bytes, at which
    // a plain C string would end.
    file.write(header);
    // Closing writes the buffered bytes to disk, so that the file has its content when the drop
    // looks at its type.
    file.close();
    const QString notes = onboarding.home.path() + "/media/notes.txt";
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("words");
    text.close();

    // Starting from a web video category makes the switch to "files" after the drop a visible
    // change.
    window.mainWindow->setSelectedCategory("youtube");
    show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(wav), QUrl::fromLocalFile(notes)});
    const QPoint centre(600, 400);
    // The enter event has to come first: Qt Quick hands a drop to the item that accepted the drag
    // when it entered. Both events hold just a pointer to the data, so the data must outlive them.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qml.window(), &enter);
    qml.render();
    EXPECT_TRUE(window.mainWindow->isDropTarget());
    EXPECT_TRUE(item("drop-overlay")->isVisible());
    // Dropped at the point where the drag entered. Afterwards the drop mark must be off again, and
    // of the two files the text file makes no job.
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qml.window(), &drop);
    qml.processEvents();
    EXPECT_FALSE(window.mainWindow->isDropTarget());
    EXPECT_EQ(window.mainWindow->selectedCategory(), "files");
    EXPECT_EQ(titles(), QStringList{"voice.wav"});
    EXPECT_EQ(window.jobList->jobs().first()->jobStatus(), JobStatus::queued);
}

TEST_F(JobListViewsTest, ARowsExportSheetOpensOverTheListAndClosesItself)
{
    TranscribeJob* job = addJob("interview", JobStatus::completed);
    show();
    // The sheet is opened through the view model but closed by a click in it, so the click has to
    // travel back and clear jobExport().
    window.jobListVM->openJobExport(job);
    ASSERT_TRUE(item("transcribe-export-view")->isVisible());
    qml.click(item("export-close"));
    qml.processEvents();
    qml.render();
    // Both sides must let go: the view model has no sheet any more, and its item is out of the
    // window.
    EXPECT_EQ(window.jobListVM->jobExport(), nullptr);
    EXPECT_FALSE(qml.find<QQuickItem>("transcribe-export-view"));
}

// A recorded application's row shows that application's own icon, found through its desktop entry.
TEST_F(JobListViewsTest, AnApplicationRecordingShowsItsApplicationsIcon)
{
    // The entry and the icon are put into the fixture's own data folder before the view is loaded,
    // so they are in place when the row looks for them.
    const QString data = onboarding.home.dataHome();
    QDir().mkpath(data + "/applications");
    QDir().mkpath(data + "/icons/hicolor/32x32/apps");
    QFile entry(data + "/applications/talk.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Talk\nIcon=talk\n");
    entry.close();
    // The pixels do not matter, as the test compares the path of the image and not its content.
    QImage(32, 32, QImage::Format_ARGB32).save(data + "/icons/hicolor/32x32/apps/talk.png");
    auto* call = new TranscribeJob(JobType::app_recording, "Team call.m4a", "", "/nowhere/call.m4a");
    // The way to the icon starts here: the name "Talk" matches the entry's Name, the entry's Icon
    // is "talk", and that leads to 32x32/apps/talk.png in the hicolor theme.
    call->setAppName("Talk");
    onboarding.context->insert(call);
    window.jobList->prependJob(call);
    show();
    EXPECT_TRUE(item("row-app-icon")->isVisible());
    EXPECT_EQ(item("row-app-icon")->property("source").toUrl(),
              QUrl::fromLocalFile(data + "/icons/hicolor/32x32/apps/talk.png"));
}


// A category page names its category right under the top edge, and its filter bar stays where it is while
// the list scrolls; the dashboard keeps its header instead.
TEST_F(JobListViewsTest, ACategoryPageShowsItsTitleOverAFilterBarThatStaysPut)
{
    // Thirty rows are more than the window can hold, which the scrolling part further down depends
    // on.
    for (int i = 0; i < 30; ++i)
        addJob(QString("take %1").arg(i), JobStatus::completed);
    ASSERT_TRUE(qml.loadOverSheets("HomeView", QSize(1200, 770)));
    qml.render();
    const std::pair<const char*, const char*> categories[] = {
        {"files", "Files"}, {"bulks", "Bulks"}, {"recordings", "Recordings"}, {"youtube", "YouTube"}};
    // Items have different parents, so their tops are compared as heights in the whole scene.
    const auto sceneY = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); };
    // The heading and the search field are looked up anew for each category, after the click has
    // been rendered.
    for (const auto& [category, title] : categories) {
        SCOPED_TRACE(category);
        qml.click(item(qPrintable(QStringLiteral("menu-") + category)));
        qml.render();
        QQuickItem* heading = item("category-title");
        EXPECT_TRUE(heading->isVisible());
        EXPECT_EQ(heading->property("text").toString(), title);
        EXPECT_LT(sceneY(heading), 40) << "no blank band above the title";
        QQuickItem* search = item("search-field");
        EXPECT_LT(sceneY(search), 110) << "no blank band above the filter bar";
    }

    qml.click(item("menu-files"));
    qml.render();
    auto* list = qml.find<QQuickItem>("job-list");
    // If all rows fitted, there would be nothing to scroll and the check that the bar stays put
    // would prove nothing.
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height()) << "enough rows to scroll";
    const double before = sceneY(item("search-field"));
    // Scrolls by moving the content 300 pixels directly, with no wheel event. A bar placed inside
    // the scrolled content would move up with it.
    list->setProperty("contentY", list->property("contentY").toDouble() + 300);
    qml.render();
    EXPECT_DOUBLE_EQ(sceneY(item("search-field")), before);

    qml.click(item("menu-all"));
    qml.render();
    // On the dashboard the title item still exists but is hidden, so its visibility is checked and
    // not its absence.
    EXPECT_FALSE(item("category-title")->isVisible());
    EXPECT_TRUE(qml.find<QQuickItem>("home-header"));
}

// A failed web video's reason is shown whole on the row when two lines hold it, never cut mid-word after a
// few words; a longer one ends in an ellipsis and is whole in the tooltip.
TEST_F(JobListViewsTest, AFailedRowShowsItsReasonWhole)
{
    const QString reason = "Download failed. Please check the video URL and try again. (yt-dlp: ERROR: [generic] "
                           "Unable to download webpage: HTTP Error 404: Not Found)";
    TranscribeJob* job = addJob("https://example.invalid/watch?v=gone", JobStatus::failed);
    job->setErrorMsg(reason);
    TranscribeJob* longer = addJob("https://example.invalid/watch?v=longer", JobStatus::failed);
    // Six copies of the reason are more than two lines can hold. The space after the last copy is
    // trimmed, so the stored text ends in a word.
    longer->setErrorMsg(QString(reason + " ").repeated(6).trimmed());
    show();
    // Both rows have an item of the same name, so the whole visual tree is walked to collect every
    // visible one.
    QList<QQuickItem*> errors;
    for (QList<QQuickItem*> pending{qml.window()->contentItem()}; !pending.isEmpty();) {
        QQuickItem* found = pending.takeFirst();
        if (found->objectName() == "row-error" && found->isVisible())
            errors.append(found);
        pending.append(found->childItems());
    }
    ASSERT_EQ(errors.size(), 2);
    for (QQuickItem* error : errors) {
        // The rows are told apart by their text and not by their position. The short reason must
        // not be truncated and the longer one must be, so a label that cuts either too early or
        // not at all fails.
        const bool isLonger = error->property("text").toString() != reason;
        SCOPED_TRACE(isLonger ? "longer" : "short");
        EXPECT_EQ(error->property("truncated").toBool(), isLonger) << error->width();
        // ToolTip.text is an attached property, and its name can be resolved only with the item's
        // QML context. The tooltip must match the full text even where the label is cut.
        EXPECT_EQ(QQmlProperty(error, "ToolTip.text", qmlContext(error)).read().toString(), error->property("text").toString())
            << "the whole reason on hover";
    }
}

} // namespace
