/*
 * Loads the QML views offscreen through a harness and checks what they show and do against view
 * models the test holds. The fixture makes the view models on fake clocks, exposes them to the
 * harness under the names the views use, and a test then loads a view, changes a model or clicks
 * an item, lets the harness render or process events, and reads item properties back. Time moves
 * only when a test advances a clock; work done by other processes or threads is waited for with an
 * upper limit. Order matters: models and settings that a view reads at its start are set before it
 * is loaded.
 */
#include "FakeJournalctl.h"
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "MainWindowFixture.h"
#include "ManualAnimationDriver.h"
#include "OnboardingFixture.h"
#include "QmlHarness.h"
#include "TempHome.h"
#include "engines/runners/PocketSphinxModels.h"
#include "ui/settings/SettingsSheetVM.h"
#include "ui/shell/AppUpdaterVM.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/LogStoreVM.h"
#include "ui/shell/PopupTextVM.h"
#include "ui/shell/SheetPresenter.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The shared view models as the application hands them to the views.
class ViewsTest : public ::testing::Test {
protected:
    // Made first, so the home the views see is the fixture's own `home`.
    OnboardingFixture onboarding;
    TempHome home;
    // Declared ahead of the log store, popup, updater and main window, which are built with it and
    // are destroyed before it.
    FakeScheduler clock;
    // Stands in for the system journal with a single entry; its MESSAGE text is what the system
    // log tab is expected to show.
    FakeJournalctl journalctl{R"({"MESSAGE":"error: no model"})"};
    LogStoreVM logStore{"app.log", clock, SystemJournal(journalctl.program())};
    PopupTextVM popupText{clock};
    GlobalContextVM globalContext;
    AppUpdaterVM updater{clock, "0.1.0", "3"};
    MainWindowFixture mainWindow{onboarding, globalContext, clock};
    // Declared last and so destroyed first: the views go while the view models they are bound to
    // still exist.
    QmlHarness qml;

    void SetUp() override { exposeTo(qml); }
    // Also called by tests that load several views, each in a harness of its own; every harness
    // then shares the fixture's one set of view models.
    void exposeTo(QmlHarness& harness)
    {
        harness.expose("popupTextVM", &popupText);
        harness.expose("globalContextVM", &globalContext);
        harness.expose("updaterVM", &updater);
        harness.expose("logStoreVM", &logStore);
        harness.expose("onboardingGate", onboarding.gate.get());
        mainWindow.exposeTo(harness);
    }
    // The main window at its first launch, in a window of the given height, with the first-run sheet open.
    QObject* openFirstRunSheet(int height)
    {
        // Without this key the launch counts as the first one. It has to go before the window is
        // loaded.
        QSettings().remove("hasCompletedOnboarding");
        if (!qml.load("MainWindow"))
            return nullptr;
        // Sized before the sheet opens, so the sheet is laid out for the height under test.
        qml.window()->resize(1200, height);
        qml.window()->show();
        // The onboarding fixture has a clock of its own; moving the fixture's `clock` would not
        // open the sheet.
        onboarding.clock.advance(std::chrono::seconds(1));
        qml.render();
        auto* sheet = qml.find<QObject>("onboarding-sheet");
        // Null stands for a missing sheet as well as one that stayed closed, so one assertion in
        // the caller covers both.
        return sheet && sheet->property("visible").toBool() ? sheet : nullptr;
    }
    // Items under different parents have unrelated coordinates; in the scene's they can be
    // compared, with y growing downwards.
    static QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    QQuickItem* item(const char* objectName) const
    {
        // Looks the item up by its object name. A missing one is recorded as a failure that names
        // it, and null is still returned.
        auto* found = qml.find<QQuickItem>(objectName);
        EXPECT_TRUE(found) << objectName;
        return found;
    }
};

// What an item and the items inside it draw: the texts of visible labels and the addresses of visible,
// loaded images.
void collectDrawn(QQuickItem* item, QStringList& texts, QStringList& images)
{
    // An item counts as visible only if its parents are too, so nothing below a hidden item needs
    // a look.
    if (!item->isVisible())
        return;
    // Matched by class name because Qt's text and image item classes are not part of its public
    // headers. Derived types, such as a label, match as well.
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
        texts << item->property("text").toString();
    // Status 1 is Image.Ready; an image that is empty, still loading or failed draws nothing and
    // is left out.
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 1)
        images << item->property("source").toUrl().toString();
    for (QQuickItem* child : item->childItems())
        collectDrawn(child, texts, images);
}

} // namespace

TEST_F(ViewsTest, EveryViewLoadsWithoutWarnings)
{
    onboarding.sottovox->setModels({onboarding.row("tiny", ModelType::whisper, true)});
    QVariantMap initial;
    initial["onboarding"] = QVariant::fromValue<QObject*>(onboarding.gate->makeOnboarding());
    for (const char* view : {"MainWindow", "ContentView", "OnboardingView", "PlaceholderView",
             "ToastView", "UpdateResultView", "AppLogView", "SettingRow", "PulsingDotView"}) {
        // A fresh harness for each view keeps the warnings of one from being blamed on the next.
        QmlHarness harness;
        exposeTo(harness);
        EXPECT_TRUE(harness.load(view, QString(view) == "OnboardingView" ? initial : QVariantMap())) << view;
        // Rendered before the warnings are read, so those raised during layout and drawing count
        // too.
        harness.render();
        EXPECT_TRUE(harness.warnings().isEmpty()) << view << ": " << harness.warnings().join('\n').toStdString();
    }
}

TEST_F(ViewsTest, MainWindowIsTheNamedWindowWithTheAppName)
{
    ASSERT_TRUE(qml.load("MainWindow"));
    EXPECT_EQ(qml.window()->objectName(), "main-window");
    EXPECT_EQ(qml.window()->title(), "Scrivora");
    EXPECT_EQ(qml.window()->minimumSize(), QSize(1200, 770));
    const QImage frame = qml.render();
    // The grabbed image is measured in device pixels: at a ratio of 2 the 1200 by 770 window gives
    // 2400 by 1540.
    EXPECT_EQ(frame.size(), QSize(1200, 770) * frame.devicePixelRatio());
}

TEST_F(ViewsTest, ToastShowsTheTextAndHidesWithIt)
{
    ASSERT_TRUE(qml.load("MainWindow"));
    QQuickItem* toast = item("toast");
    EXPECT_FALSE(toast->isVisible());

    popupText.setText("Copied to clipboard");
    qml.render();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(item("toast-text")->property("text").toString(), "Copied to clipboard");

    clock.advance(3s);
    // Read without a render in between, so the flag has to follow the cleared text directly.
    EXPECT_FALSE(toast->property("shown").toBool());
}

TEST_F(ViewsTest, TappingTheToastHidesItAtOnce)
{
    ManualAnimationDriver animations; // the slide-in finishes only when the test says so
    ASSERT_TRUE(qml.load("MainWindow"));
    popupText.setText("Tap to close");
    // Runs the slide-in to its end, so the click lands on the bubble in its resting place. The
    // popup's clock stands still all the while, which leaves the tap as the only thing that can
    // clear the text.
    animations.startPending();
    animations.advanceBy(1000);
    qml.render();
    qml.click(item("toast-bubble"));
    EXPECT_EQ(popupText.text(), QString());
}

TEST_F(ViewsTest, UpdateOutcomeOpensADialogThatClearsItWhenClosed)
{
    ASSERT_TRUE(qml.load("MainWindow"));
    QObject* dialog = qml.findObject("update-result");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->property("visible").toBool());

    updater.checkForUpdates(); // no feed set
    qml.render();
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(item("update-result-text")->property("text").toString(),
        "Updates for Scrivora come from this system's package manager.");
    EXPECT_FALSE(item("update-download")->isVisible());

    // The dialog is known here only as a QObject, so its QML method is called by name. Closing it
    // has to clear the outcome in the view model, not just hide the text.
    QMetaObject::invokeMethod(dialog, "close");
    qml.processEvents();
    EXPECT_EQ(updater.resultText(), QString());
}

TEST_F(ViewsTest, LogViewerShowsTheLogAndSwitchesToTheSystemLog)
{
    logStore.appendLog("started");
    logStore.appendLog("error: no model");
    ASSERT_TRUE(qml.load("AppLogView"));
    EXPECT_EQ(item("log-text")->property("text").toString(), "[10:00:00] started\n[10:00:00] error: no model\n");
    EXPECT_TRUE(item("log-copy")->isEnabled());
    // The click gives the log the keyboard focus; the keys and the backspace that follow must
    // change nothing, since the log can be selected and copied but not edited.
    qml.click(item("log-text"));
    for (char key : {'t', 'y', 'p', 'e'})
        QTest::keyClick(qml.window(), key);
    QTest::keyClick(qml.window(), Qt::Key_Backspace);
    EXPECT_EQ(item("log-text")->property("text").toString(), "[10:00:00] started\n[10:00:00] error: no model\n");

    QQuickItem* loading = item("log-loading");
    // Records each change of visibility as it happens. Polling could miss the loading sign
    // altogether if the journal were read quickly.
    QList<bool> loadingShown;
    QObject watcher; // ends the connection with the test, before the view goes
    QObject::connect(loading, &QQuickItem::visibleChanged, &watcher, [&] { loadingShown.append(loading->isVisible()); });
    qml.click(item("log-tab-system"));
    // The journal is read by a real process that the fake clock does not govern, so this waits in
    // real time until the sign has come and gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadingShown.size() == 2; }, hangCeilingMs));
    EXPECT_EQ(loadingShown, QList<bool>({true, false}));
    EXPECT_EQ(item("log-text")->property("text").toString(), "error: no model\n");

    // The signal is declared in QML and has no C++ member to point to, so the spy takes it by its
    // signature.
    QSignalSpy closes(qml.root(), SIGNAL(dismissRequested()));
    qml.click(item("log-close"));
    EXPECT_EQ(closes.count(), 1);
}

// A sheet's close button draws a symbol of the bundled icon set, never a text glyph, and assistive
// technology reads it as "Close".
TEST_F(ViewsTest, CloseButtonsDrawTheCrossSymbolAndAreNamedClose)
{
    struct Case {
        const char* view;
        const char* button;
        QVariantMap properties;
    };
    // The page factory returns no page, as only the sheet's frame and its close button matter
    // here. The view model is made outside the loop and so outlives the harness that shows it.
    SettingsSheetVM settings(SettingsTab::about, [](SettingsTab, QObject*) -> QObject* { return nullptr; });
    const Case cases[] = {
        {"SettingsSheet", "settings-close", {{"viewModel", QVariant::fromValue<QObject*>(&settings)}}},
        {"OnboardingView", "onboarding-close", {{"onboarding", QVariant::fromValue<QObject*>(onboarding.gate->makeOnboarding())}}},
        {"AppLogView", "log-close", {}},
        {"ExportSheetHeader", "export-close", {{"title", "Transcript Export"}, {"closeObjectName", "export-close"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        QmlHarness harness;
        exposeTo(harness);
        ASSERT_TRUE(harness.load(c.view, c.properties));
        QQuickItem* button = harness.item(c.button);
        ASSERT_TRUE(button);
        QStringList texts;
        QStringList images;
        // Walks the button's whole subtree, so a glyph or a second image nested deep inside it is
        // found as well.
        collectDrawn(button, texts, images);
        EXPECT_TRUE(texts.isEmpty()) << "draws the text " << texts.join(", ").toStdString();
        EXPECT_EQ(images.size(), 1) << "one symbol is drawn: " << images.join(", ").toStdString();
        for (const QString& image : images)
            EXPECT_TRUE(image.startsWith("qrc:/qml/icons/symbols/")) << image.toStdString();
        // Null when the button offers nothing to assistive technology; the check below then fails
        // and says "nothing" instead of crashing.
        const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        EXPECT_TRUE(accessible && accessible->text(QAccessible::Name) == "Close")
            << "named " << (accessible ? accessible->text(QAccessible::Name).toStdString() : "nothing");
    }
}

TEST_F(ViewsTest, LogViewerExportProposesANameForTheShownTab)
{
    // The proposed path lies in the Documents folder of the temporary home, so that folder is made
    // before the dialog needs it.
    QDir().mkpath(home.path() + "/Documents");
    logStore.appendLog("shown on the app log tab");
    ASSERT_TRUE(qml.load("AppLogView"));
    QObject* dialog = qml.findObject("log-export-dialog");
    ASSERT_TRUE(dialog);

    qml.click(item("log-export"));
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(home.path() + "/Documents/app.log"));
    // Closes the dialog without saving, so the next export opens it afresh and has to propose a
    // new name.
    QMetaObject::invokeMethod(dialog, "reject");

    qml.click(item("log-tab-system"));
    // The system log arrives later than the click on its tab, and the export button is enabled
    // only when there is something to export.
    ASSERT_TRUE(QTest::qWaitFor([this] { return item("log-export")->isEnabled(); }, hangCeilingMs));
    qml.click(item("log-export"));
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(home.path() + "/Documents/system.log"));
    QMetaObject::invokeMethod(dialog, "reject");
}

TEST_F(ViewsTest, LogViewerOffersNoCopyOrExportOfNothing)
{
    logStore.appendLog("nothing wrong");
    // An empty journal, while the app log does have a line: the buttons must go by the tab that is
    // shown, not by whether any log has text.
    journalctl.setOutput({});
    ASSERT_TRUE(qml.load("AppLogView"));
    qml.click(item("log-tab-system"));
    // No text will appear to wait for, so the test waits for the background read itself. The
    // events processed next deliver its result to the view.
    QThreadPool::globalInstance()->waitForDone();
    qml.processEvents();
    EXPECT_EQ(item("log-text")->property("text").toString(), QString());
    EXPECT_FALSE(item("log-copy")->isEnabled());
    EXPECT_FALSE(item("log-export")->isEnabled());
}

TEST_F(ViewsTest, SettingRowKeepsTheControlLevelWithTheTitle)
{
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import QtQuick.Controls
        import "common"
        SettingRow {
            width: 500
            title: "Start transcribing on import"
            description: "New files are queued as soon as they are added. This description is long enough to wrap onto a second and a third line in a narrow row."
            Rectangle { objectName: "tall-control"; width: 80; height: 120 }
        }
    )"));
    qml.render();
    QQuickItem* row = qobject_cast<QQuickItem*>(qml.root());
    // Both positions are taken in the row's coordinates, because the title and the control need
    // not share a parent.
    const QPointF title = item("setting-row-title")->mapToItem(row, QPointF());
    const QPointF control = item("tall-control")->mapToItem(row, QPointF());
    // The control is 120 high, far taller than a title line, so equal tops show that it is aligned
    // to the title's top and not centred against it.
    EXPECT_EQ(control.y(), title.y());
    // Allows one pixel of overlap between the title's right edge and the control.
    EXPECT_GT(control.x(), title.x() + item("setting-row-title")->width() - 1);
    EXPECT_NEAR(control.x() + 80, 500, 0.5) << "the control sits at the right end";
    EXPECT_GT(item("setting-row-description")->y(), item("setting-row-title")->y());
}

TEST_F(ViewsTest, FlowLayoutPlacesTilesInRows)
{
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import Scrivora.Ui
        FlowLayout {
            width: 400
            spacing: 10
            rowSpacing: 6
            Repeater {
                model: [20, 50, 30, 40]
                Rectangle { objectName: "tile" + index; implicitHeight: modelData; color: "teal" }
            }
        }
    )"));
    qml.render();
    // Three columns with two gaps of 10 leave 400 - 20 = 380 to share, about 126.67 for each tile.
    const double w = 380.0 / 3;
    // Each tile is stretched to the tallest of its row: 20, 50 and 30 give a first row of 50. The
    // fourth tile wraps to y = 50 + 6 = 56 and keeps its 40, so the whole layout is 56 + 40 = 96
    // high.
    const QList<QRectF> expected{{0, 0, w, 50}, {w + 10, 0, w, 50}, {2 * (w + 10), 0, w, 50}, {0, 56, w, 40}};
    for (int i = 0; i < expected.size(); ++i) {
        QQuickItem* tile = item(qPrintable(QStringLiteral("tile%1").arg(i)));
        // Widths and x positions come from a division by three, so they are compared with a
        // tolerance; the heights are whole numbers and must match exactly.
        EXPECT_NEAR(tile->x(), expected[i].x(), 1e-6) << i;
        EXPECT_EQ(tile->y(), expected[i].y()) << i;
        EXPECT_NEAR(tile->width(), expected[i].width(), 1e-6) << i;
        EXPECT_EQ(tile->height(), expected[i].height()) << i;
    }
    EXPECT_EQ(qobject_cast<QQuickItem*>(qml.root())->implicitHeight(), 96);
}

TEST_F(ViewsTest, FlowLayoutFollowsAChildThatGrows)
{
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import Scrivora.Ui
        FlowLayout {
            width: 300
            spacing: 10
            Rectangle { objectName: "first"; implicitHeight: 20 }
            Rectangle { objectName: "second"; implicitHeight: 20 }
            Rectangle { objectName: "third"; implicitHeight: 20 }
        }
    )"));
    qml.render();
    // In a width of 300, three columns would leave only about 93 for each tile. The layout takes
    // two, so the third tile starts the second row, right below the first since no row spacing is
    // set.
    EXPECT_EQ(item("third")->y(), 20);
    // Growing one tile after the layout is done must raise its whole row to 70: the neighbour
    // stretches with it and the next row moves down.
    item("first")->setImplicitHeight(70);
    qml.render();
    EXPECT_EQ(item("second")->height(), 70);
    EXPECT_EQ(item("third")->y(), 70);
}

TEST_F(ViewsTest, RecordingDotPulsesOnlyOnceShown)
{
    // Made before the view loads, so the pulse is timed by the steps below and not by real time.
    ManualAnimationDriver animations;
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import "common"
        Item {
            width: 40; height: 40
            PulsingDotView { objectName: "dot"; visible: false }
        }
    )"));
    QQuickItem* dot = item("dot");
    qml.processEvents();
    // While the dot is hidden its animation must not run, and the dot rests at full size and
    // opacity.
    EXPECT_FALSE(qml.findObject("pulse")->property("running").toBool());
    EXPECT_EQ(dot->scale(), 1.0);
    EXPECT_EQ(dot->opacity(), 1.0);
    EXPECT_EQ(dot->width(), 10);

    dot->setVisible(true);
    animations.startPending();
    struct Step {
        int advance;
        double scale;
        double opacity;
    };
    // The advances add up to 500, 1000, 2000 and 3000 ms. The pulse takes 1000 ms to reach scale
    // 1.3 and opacity 0.5 and 1000 ms to return; halfway out it is at (1 + 1.3) / 2 = 1.15 and
    // 0.75. The last step shows that it repeats.
    for (const Step& step : {Step{500, 1.15, 0.75}, Step{500, 1.3, 0.5}, Step{1000, 1.0, 1.0}, Step{1000, 1.3, 0.5}}) {
        animations.advanceBy(step.advance);
        EXPECT_NEAR(dot->scale(), step.scale, 1e-3) << animations.elapsed();
        EXPECT_NEAR(dot->opacity(), step.opacity, 1e-3) << animations.elapsed();
    }

    // Hidden at the peak of a pulse, at scale 1.3, so values of 1.0 afterwards can come only from
    // a reset and not from where the animation happened to stop.
    dot->setVisible(false);
    EXPECT_EQ(dot->scale(), 1.0);
    EXPECT_EQ(dot->opacity(), 1.0);
}

TEST_F(ViewsTest, FirstLaunchSheetOpensOverTheMainWindowAndSkippingEndsOnboarding)
{
    ASSERT_TRUE(qml.load("MainWindow"));
    qml.window()->show();
    auto* sheet = qml.find<QObject>("onboarding-sheet");
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->property("visible").toBool());
    // The sheet does not open with the window but after a delay on the onboarding fixture's own
    // clock.
    onboarding.clock.advance(1s);
    qml.render();
    EXPECT_TRUE(sheet->property("visible").toBool());

    // With nothing on disk the footer offers only "Skip for now".
    EXPECT_FALSE(item("onboarding-start")->isVisible());
    qml.click(item("onboarding-skip"));
    qml.processEvents();
    // Skipping has to end onboarding for the running gate and also be stored in the settings,
    // which is what the next launch reads.
    EXPECT_FALSE(onboarding.gate->showOnboarding());
    EXPECT_TRUE(QSettings().value("hasCompletedOnboarding").toBool());
}

// A failure told while the first-run sheet is open, however many lines its reason takes, never hides
// the sheet's top edge (the toast lies over everything at the window's top).
TEST_F(ViewsTest, TheFirstRunSheetStaysClearOfALongToast)
{
    QObject* sheet = openFirstRunSheet(770);
    ASSERT_TRUE(sheet);
    for (const char* text : {"Copied to clipboard",
             "Parakeet V3: Download failed: The request to http://127.0.0.1:9/ggml-org/parakeet-GGUF/resolve/"
             "35156454d1a39de06863303dd209fd2bed6ee079/ggml-parakeet-tdt-0.6b-v3-f16.bin failed: Failed to connect "
             "to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"}) {
        popupText.setText(text);
        qml.render();
        const QRectF toast = sceneRect(item("toast-bubble"));
        // The sheet is held as a plain QObject without a geometry of its own, so its drawn edge is
        // taken from its background item.
        const QRectF edge = sceneRect(sheet->property("background").value<QQuickItem*>());
        EXPECT_LE(toast.bottom(), edge.top()) << text;
        // The sheet may make room for the toast, but not by running out of the window at the
        // bottom.
        EXPECT_LE(edge.bottom(), qml.window()->height()) << text;
    }
}

// A failure told while a sheet is open, however many lines its reason takes, leaves the sheet's close
// button free (the settings sheet reaches up close to the toast at 770 px).
TEST_F(ViewsTest, ALongToastLeavesASheetsCloseButtonFree)
{
    ASSERT_TRUE(qml.load("MainWindow"));
    qml.window()->resize(1200, 770);
    qml.window()->show();
    SettingsSheetVM settings(SettingsTab::about, [](SettingsTab, QObject*) -> QObject* { return nullptr; });
    // The presenter is given a view model that lives on this test's stack, which is why the sheet
    // is dismissed before the test returns.
    mainWindow.sheets->present("SettingsSheet", &settings);
    qml.render();
    QQuickItem* close = item("settings-close");
    ASSERT_TRUE(close && close->isVisible());
    for (const char* text : {"Copied to clipboard",
             "Parakeet V3: Download failed: Could not reach the model hub: connection refused. The model hub could "
             "not be reached, so nothing was downloaded; the row can be tried again once this computer is online "
             "and the hub answers again."}) {
        popupText.setText(text);
        QQuickItem* bubble = item("toast-bubble");
        // The bubble slides in sideways and rests at x = 0. Measured earlier it could miss the
        // button merely because it had not arrived yet. Each poll renders a frame to keep the
        // animation going.
        ASSERT_TRUE(QTest::qWaitFor([&] { qml.render(); return bubble->x() == 0; }, hangCeilingMs)) << "the toast slid in";
        EXPECT_FALSE(sceneRect(bubble).intersects(sceneRect(close))) << text;
        // A long reason has to wrap; a bubble that widened instead would run out past the window's
        // left edge.
        EXPECT_GE(sceneRect(bubble).left(), 0) << text;
    }
    // The sheet goes before its view model does.
    mainWindow.sheets->dismiss(&settings);
    qml.render();
}

// However many models the sheet offers, its way out stays on screen in a window 770 high.
TEST_F(ViewsTest, SkipForNowStaysInViewWhenTheModelsOverflowTheSheet)
{
    QList<SottovoxModel*> rows;
    for (const char* id : {"tiny", "base", "small", "medium", "large-v2", "large-v3", "turbo"})
        rows.append(onboarding.row(id, ModelType::whisper));
    // Published before the sheet opens, so it is laid out with all seven cards from the start.
    onboarding.sottovox->setModels(rows);
    QObject* sheet = openFirstRunSheet(770);
    ASSERT_TRUE(sheet);
    const QRectF skip = sceneRect(item("onboarding-skip"));
    const QRectF edge = sceneRect(sheet->property("background").value<QQuickItem*>());
    EXPECT_TRUE(item("onboarding-skip")->isVisible());
    // Together with the next check this chains the edges: the button ends within the sheet, and
    // the sheet ends within the window's 770.
    EXPECT_LE(skip.bottom(), edge.bottom());
    EXPECT_LE(edge.bottom(), 770);
}

TEST_F(ViewsTest, OnboardingFooterSwitchesOnceAModelIsOnDisk)
{
    SottovoxModel* tiny = onboarding.row("tiny", ModelType::whisper);
    onboarding.sottovox->setModels({tiny});
    QVariantMap initial;
    initial["onboarding"] = QVariant::fromValue<QObject*>(onboarding.gate->makeOnboarding());
    ASSERT_TRUE(qml.load("OnboardingView", initial));
    qml.render();
    EXPECT_TRUE(item("onboarding-skip")->isVisible());
    EXPECT_EQ(item("card-title")->property("text").toString(), "Whisper TINY");

    // Only the row's own property changes and the list is not published again, so the footer and
    // the card have to follow the row itself.
    tiny->setIsDownloaded(true);
    qml.render();
    EXPECT_TRUE(item("onboarding-start")->isVisible());
    EXPECT_FALSE(item("onboarding-skip")->isVisible());
    EXPECT_FALSE(item("card-download")->isEnabled());
}

// The welcome asks for a download only where nothing transcribes without one: the on-device recogniser
// works as soon as its speech models are installed.
TEST_F(ViewsTest, TheWelcomeAsksForAModelOnlyWhereNoRecogniserIsInstalled)
{
    // An existing directory without any speech models, which stands for a computer where no
    // recogniser is installed.
    const QTemporaryDir empty;
    const struct {
        QString root;
        QString shown;
    } cases[] = {
        {PocketSphinxModels::defaultRoot,
         "Start now with the on-device recogniser, or download a model for better transcripts"},
        {empty.path(), "Download a model to get started"},
    };
    const QByteArray saved = qgetenv(PocketSphinxModels::rootVariable);
    for (const auto& c : cases) {
        // Set before the onboarding and its view are made, so both start out with this case's
        // root.
        qputenv(PocketSphinxModels::rootVariable, QFile::encodeName(c.root));
        QVariantMap initial;
        initial["onboarding"] = QVariant::fromValue<QObject*>(onboarding.gate->makeOnboarding());
        ASSERT_TRUE(qml.load("OnboardingView", initial));
        qml.render();
        EXPECT_EQ(item("onboarding-welcome-hint")->property("text").toString(), c.shown) << c.root.toStdString();
    }
    // The variable belongs to the whole process, so later tests would otherwise look in the
    // temporary directory.
    qputenv(PocketSphinxModels::rootVariable, saved);
}

TEST_F(ViewsTest, OnboardingCardsFollowRowsPublishedAfterTheSheetOpened)
{
    onboarding.sottovox->setModels({onboarding.row("tiny", ModelType::whisper)});
    QVariantMap initial;
    initial["onboarding"] = QVariant::fromValue<QObject*>(onboarding.gate->makeOnboarding());
    ASSERT_TRUE(qml.load("OnboardingView", initial));
    qml.render();

    // Catalogues publish their rows when their load ends, so the shown cards are replaced.
    onboarding.sottovox->setModels({onboarding.row("base", ModelType::whisper, true)});
    qml.processEvents();
    qml.render();
    // Looked up anew by name, as the card found for the earlier row may be gone by now.
    EXPECT_EQ(item("card-title")->property("text").toString(), "Whisper BASE");
}

TEST_F(ViewsTest, AWhisperCppCardDownloadsAndCancelsFromTheSheet)
{
    QVariantMap initial;
    initial["onboarding"] = QVariant::fromValue<QObject*>(onboarding.gate->makeOnboarding());
    ASSERT_TRUE(qml.load("OnboardingView", initial));
    qml.render();
    // No rows were set for the other engine here, so the first card shown is the whisper.cpp
    // catalogue's.
    EXPECT_EQ(item("card-title")->property("text").toString(), "Whisper Large V3");
    EXPECT_FALSE(item("card-cancel")->isVisible());

    qml.click(item("card-download"));
    // The fixture only notes the request, and the test plays the downloader: setting the progress
    // on the noted row is what turns the download button into a cancel button.
    ASSERT_EQ(onboarding.pending.size(), 1u);
    EXPECT_EQ(onboarding.pending.back().engine, ModelType::whisperCpp);
    onboarding.pending.back().row->setProgress(0.25);
    qml.render();
    EXPECT_FALSE(item("card-download")->isVisible());
    ASSERT_TRUE(item("card-cancel")->isVisible());

    qml.click(item("card-cancel"));
    ASSERT_EQ(onboarding.cancelled.size(), 1u);
    // The cancellation must name the very row whose card was clicked, not just any model of that
    // engine.
    EXPECT_EQ(onboarding.cancelled.back().first, onboarding.whisperCpp->models().first());
}
