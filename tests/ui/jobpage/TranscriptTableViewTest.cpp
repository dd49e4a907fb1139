/*
 * Drives the transcript table and the running text view as a user would, with clicks and keys on
 * real QML, and checks the items shown, the view model and the store. A test builds a job with the
 * fixture, loads a view with the job's view model as its property, and renders before it looks for
 * items by object name. Rows are created by the view, so items are looked up again after each
 * change instead of being kept. Reading the store back shows whether an edit was truly saved and
 * not just displayed.
 */
#include "QmlHarness.h"
#include "TranscriptTableFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/shell/AppTheme.h"

#include <QAccessible>
#include <QQuickTextDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <optional>

namespace {

// Adds a QML harness to the store fixture. As a member of the derived class it is destroyed before
// the fixture's registry, so the views go before the view models they show.
class TranscriptTableViewTest : public TranscriptTableFixture {
protected:
    // The item of this name inside the given row of the table.
    QQuickItem* inRow(int row, const QString& name) const
    {
        // Searches the visual tree breadth first. Each row repeats the same object names, so a
        // match counts only if an ancestor that has both a "segment" and an "index" property
        // carries the wanted row number. Returns null when the row or the item does not exist; a
        // hidden item is still returned.
        QList<QQuickItem*> pending{harness.window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == name)
                for (QQuickItem* up = item; up; up = up->parentItem())
                    if (up->property("segment").isValid() && up->property("index").isValid())
                        if (up->property("index").toInt() == row)
                            return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }

    // Sends one key click per character to whatever has focus. toLatin1() gives 0 for characters
    // outside Latin-1, so the text has to stay within that range.
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(harness.window(), c.toLatin1());
    }

    QmlHarness harness;
};

} // namespace

TEST_F(TranscriptTableViewTest, TypingInARowAndClickingAnotherSavesTheFirst)
{
    TranscribeJob* job = makeJob({{"first", 0, 1}, {"second", 1, 2}, {"third", 2, 3}});
    TranscribeJobVM& vm = jobVM(job);
    ASSERT_TRUE(harness.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(800, 500)));
    harness.render();

    harness.click(inRow(0, "text-label"));
    QQuickItem* field = inRow(0, "text-field");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(vm.editingSegment(), job->orderedSegments().at(0));
    // Selects the old text, so that typing replaces it instead of adding to it.
    QTest::keyClick(harness.window(), Qt::Key_A, Qt::ControlModifier);
    type("First, <corrected>");
    harness.processEvents();
    EXPECT_EQ(job->orderedSegments().at(0)->text(), "first") << "nothing is written while typing";

    // Clicking another row is what commits the edit: the first row's field disappears, its text
    // reaches the store, and the second row opens for editing in the same step.
    harness.click(inRow(1, "text-label"));
    EXPECT_EQ(storedOrder(job->id()), (QStringList{"First, <corrected>", "second", "third"}));
    EXPECT_FALSE(inRow(0, "text-field"));
    EXPECT_TRUE(inRow(1, "text-field"));
    EXPECT_EQ(vm.editingSegment(), job->orderedSegments().at(1));

    harness.render();
    // The label holds rich text, so typed angle brackets must show up escaped in its property.
    EXPECT_EQ(inRow(0, "text-label")->property("text").toString(), "First, &lt;corrected&gt;");
}

TEST_F(TranscriptTableViewTest, ReturnCommitsAndTheEmptyTableSaysWhatToDo)
{
    TranscribeJob* job = makeJob({{"only", 0, 1}});
    TranscribeJobVM& vm = jobVM(job);
    ASSERT_TRUE(harness.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(600, 300)));
    harness.render();
    harness.click(inRow(0, "text-label"));
    // Moves the cursor behind the existing text, whatever position the click gave it.
    QTest::keyClick(harness.window(), Qt::Key_End);
    type(" more");
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.processEvents();
    // Return saves and also ends the edit, leaving no segment being edited.
    EXPECT_EQ(storedOrder(job->id()), QStringList{"only more"});
    EXPECT_EQ(vm.editingSegment(), nullptr);

    // The only segment is not a favourite, so this filter empties the table although the job still
    // has a segment.
    job->setShowFavOnly(true);
    harness.render();
    EXPECT_TRUE(harness.find<QQuickItem>("empty-state")->isVisible());
    EXPECT_FALSE(harness.find<QQuickItem>("segment-list")->isVisible());
}

TEST_F(TranscriptTableViewTest, ARunningJobWithNoSegmentYetSaysItIsTranscribing)
{
    TranscribeJob* job = makeJob({}, JobStatus::running);
    TranscribeJobVM& vm = jobVM(job);
    ASSERT_TRUE(harness.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(600, 300)));
    harness.render();
    EXPECT_TRUE(harness.find<QQuickItem>("empty-state")->isVisible());
    EXPECT_TRUE(harness.find<QQuickItem>("empty-state-text")->property("text").toString().startsWith("Transcribing"));
}

// A failed web video's reason is long: the empty table's text wraps inside the pane instead of running past it.
TEST_F(TranscriptTableViewTest, AFailuresReasonWrapsInsideThePane)
{
    TranscribeJob* job = makeJob({}, JobStatus::failed);
    job->setErrorMsg("Download failed. Please check the video URL and try again. (yt-dlp: ERROR: [generic] Unable "
                     "to download webpage: HTTP Error 404: Not Found)");
    TranscribeJobVM& vm = jobVM(job);
    ASSERT_TRUE(harness.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(400, 300)));
    harness.render();
    QQuickItem* text = harness.item("empty-state-text");
    // The text's rectangle is mapped to scene coordinates, because its own x is relative to its
    // parent. That makes it comparable with the 400 pixel width the view was loaded with.
    const QRectF shown = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), 400);
    // More than one line shows that the text was wrapped, since cutting it short would also have
    // passed the width checks.
    EXPECT_GT(text->property("lineCount").toInt(), 1);
}

TEST_F(TranscriptTableViewTest, TheRowMenuMergesWithTheRowBelowAndOffersTheSpeakers)
{
    TranscribeJob* job = makeJob({{"first", 0, 1, "Anna"}, {"second", 1, 2, "Ben"}});
    TranscribeJobVM& vm = jobVM(job);
    ASSERT_TRUE(harness.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(800, 500)));
    harness.render();
    QQuickItem* row = inRow(0, "row-background");
    ASSERT_TRUE(row);
    // Clicks the middle of the row in window coordinates, because the mouse event is sent to the
    // window and not to the item.
    QTest::mouseClick(harness.window(), Qt::RightButton, Qt::NoModifier,
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    harness.render();
    auto* menu = harness.find<QObject>("segment-menu");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("visible").toBool());
    ASSERT_TRUE(harness.find<QQuickItem>("menu-speaker-Anna"));
    // The clicked row belongs to Anna, so her entry alone is ticked, although both of the job's
    // speakers are offered.
    EXPECT_TRUE(harness.find<QQuickItem>("menu-speaker-Anna")->property("checked").toBool());
    EXPECT_FALSE(harness.find<QQuickItem>("menu-speaker-Ben")->property("checked").toBool());
    EXPECT_EQ(harness.find<QQuickItem>("menu-speaker-Anna")->property("text").toString(), "Anna")
        << "the tick is drawn in the check column, not written after the name";
    // The first row has nothing above it to merge with.
    EXPECT_FALSE(harness.find<QQuickItem>("menu-merge-up")->isEnabled());

    harness.click(harness.find<QQuickItem>("menu-merge-down"));
    harness.render();
    // Merging joins the two texts with one space and is saved at once, leaving a single segment in
    // the store.
    EXPECT_EQ(storedOrder(job->id()), QStringList{"first second"});
}

TEST_F(TranscriptTableViewTest, RunningTextShowsMarkedHits)
{
    TranscribeJob* job = makeJob({{"a <cat>", 0, 1}, {"no", 1, 2}});
    TranscribeJobVM& vm = jobVM(job);
    ASSERT_TRUE(harness.load("RunningTextView", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(600, 300)));
    vm.setSearchKeyword("cat");
    harness.render();
    auto* text = harness.find<QQuickItem>("running-text");
    ASSERT_TRUE(text);
    const QString shown = text->property("text").toString();
    EXPECT_TRUE(shown.contains("background-color:#ffff00")) << shown.toStdString();
    // The brackets around the hit stay visible text, so they are escaped even where a mark touches
    // them.
    EXPECT_TRUE(shown.contains("&lt;")) << shown.toStdString();
    // The current hit is drawn at the size of the text around it.
    job->setFontSize(18);
    // There is only one hit, so stepping on wraps round to that same hit.
    vm.nextMatch();
    harness.render();
    // The text property holds the HTML as it was set, while the document shows the formats that
    // resulted from it. The size is therefore read from the document.
    const QTextDocument* document = text->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    std::optional<qreal> currentSize;
    // Walks through the fragments of each block and picks those with the current hit's background.
    // A fragment without a point size of its own is drawn in the document's default font, so that
    // size is used instead.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.background().color() == AppTheme::currentMarkBackground())
                currentSize = format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize()
                                                                             : document->defaultFont().pointSizeF();
        }
    // Stays empty if no fragment had the background, which would mean the current hit was not
    // emphasised at all.
    ASSERT_TRUE(currentSize);
    EXPECT_EQ(*currentSize, 18);
    harness.click(harness.find<QQuickItem>("mode-Translated"));
    EXPECT_EQ(vm.selectedMode(), ViewMode::translated);
}

// A translation shows under the language it was made for only; under another target the rows and the
// translated running text show none, and choosing its language again brings it back.
TEST_F(TranscriptTableViewTest, ATranslationShowsOnlyUnderItsOwnLanguage)
{
    TranscribeJob* job = makeJob({{"Good morning", 0, 1, std::nullopt, "Buenos días"}});
    // The first call sets the language translations are wanted in, the second the language the
    // existing ones were made for. The translation shows while the two agree.
    job->setTranslateLanguge("es");
    job->setTranslatedLanguage("es");
    job->setShowTranslate(true);
    TranscribeJobVM& vm = jobVM(job);
    ASSERT_TRUE(harness.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(600, 300)));
    harness.render();
    ASSERT_TRUE(inRow(0, "translation-label"));
    EXPECT_TRUE(inRow(0, "translation-label")->isVisible());
    EXPECT_TRUE(inRow(0, "translation-label")->property("text").toString().contains(QString::fromUtf8("Buenos días")));

    // Only the wanted language changes; the translated text stays in the segment. The label
    // remains in the row but is hidden, so the lookup still finds it.
    job->setTranslateLanguge("fr");
    harness.render();
    EXPECT_FALSE(inRow(0, "translation-label")->isVisible());

    // A second window shows the running text over the same view model, so one change of language
    // is checked in both views while they are open together.
    QmlHarness running;
    ASSERT_TRUE(running.load("RunningTextView", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(600, 300)));
    vm.setSelectedMode(ViewMode::translated);
    running.render();
    EXPECT_FALSE(running.find<QQuickItem>("running-text")->property("text").toString().contains("Buenos"));

    // No new translation is made here, so the text that reappears is the one the segment kept.
    job->setTranslateLanguge("es");
    harness.render();
    running.render();
    EXPECT_TRUE(inRow(0, "translation-label")->isVisible());
    EXPECT_TRUE(running.find<QQuickItem>("running-text")->property("text").toString().contains("Buenos"));
}

// Inside a row, a tap on a part of the time selects it without ending the edit (the row ends edits on
// taps of its own), and the editor fits its column with the hundredths hidden in the table.
TEST_F(TranscriptTableViewTest, TappingEachTimePartInARowKeepsTheEditAndSetsItsStep)
{
    // Each part is paired with the change of the start time, in seconds, expected from one click
    // on the up button. Hour, minute and second all give 1, taking the start from 10 to 11; the
    // millisecond part gives 0.01, so 10.01.
    const std::pair<const char*, double> parts[] = {{"hour", 1.0}, {"minute", 1.0}, {"second", 1.0}, {"millisecond", 0.01}};
    for (const auto& [part, step] : parts) {
        SCOPED_TRACE(part);
        // Each pass gets its own job and window, so a changed start time or an open editor does
        // not carry over to the next part.
        TranscribeJob* job = makeJob({{"first", 10, 50}, {"second", 100, 101}});
        // The column is at its narrow width only while the hundredths are hidden, which is the
        // case the width checks below are about.
        ASSERT_FALSE(job->showMilliseconds());
        TranscribeJobVM& vm = jobVM(job);
        QmlHarness table;
        ASSERT_TRUE(table.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(800, 500)));
        table.render();
        // Returns the first visible item of that name, breadth first, or null. Unlike inRow() it
        // skips hidden items and works on this pass's own window. The cast in the last return
        // gives both returns the same type, as the lambda's deduced return type requires.
        const auto inFirstRow = [&](const QString& name) {
            QList<QQuickItem*> pending{table.window()->contentItem()};
            while (!pending.isEmpty()) {
                QQuickItem* item = pending.takeFirst();
                if (item->objectName() == name && item->isVisible())
                    return item;
                pending.append(item->childItems());
            }
            return static_cast<QQuickItem*>(nullptr);
        };
        table.click(inFirstRow("time-button"));
        table.render();
        QQuickItem* editor = inFirstRow("time-editor");
        ASSERT_TRUE(editor);

        // Selects the part to change; the up button then applies to that part. The editor is
        // looked up after each click to show that neither click closed it.
        table.click(inFirstRow(QString("start-") + part));
        table.render();
        ASSERT_TRUE(inFirstRow("time-editor")) << "the tap ended the edit";
        table.click(inFirstRow("start-up"));
        table.render();
        ASSERT_TRUE(inFirstRow("time-editor"));
        // The named item is a holder, and its "item" property is the editor itself, which carries
        // the start time and the width it needs.
        QQuickItem* shown = qvariant_cast<QQuickItem*>(editor->property("item"));
        ASSERT_TRUE(shown);
        // Segment times are floats, so 10.01 is not held exactly and needs a small tolerance.
        EXPECT_NEAR(shown->property("startTime").toDouble(), 10.0 + step, 1e-4);

        QQuickItem* column = inFirstRow("time-control");
        // Half a pixel is allowed for rounding in the layout.
        EXPECT_GE(column->width() + 0.5, shown->implicitWidth()) << "the editor overflows its column";
        const QRectF text = inFirstRow("text-label")->mapRectToScene(QRectF(0, 0, 1, 1));
        // The text has to start at or after the column's right edge; otherwise the editor's column
        // would cover it.
        EXPECT_GE(text.left(), column->mapRectToScene(QRectF(0, 0, column->width(), 1)).right());
    }
}

// The table shows a scroll bar while its rows are longer than it, and none while nothing scrolls.
TEST_F(TranscriptTableViewTest, AScrollBarShowsOnlyWhenTheRowsOverflow)
{
    // Three rows fit into the 500 pixel high table and sixty do not, so one run expects no scroll
    // bar and the other expects one.
    for (const int count : {3, 60}) {
        std::vector<SegmentRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({QString("Line %1").arg(i), float(i), float(i + 1)});
        TranscribeJobVM& vm = jobVM(makeJob(rows));
        QmlHarness table;
        ASSERT_TRUE(table.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(800, 500)));
        table.render();
        QQuickItem* bar = table.find<QQuickItem>("transcript-scroll-bar");
        // The bar exists in both cases, and only its visibility differs.
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->isVisible(), count > 3) << count << " rows";
    }
}

// The table keeps the keyboard's focus itself; the row the keys are on tells a screen reader it is focused, with
// its times and text as its name.
TEST_F(TranscriptTableViewTest, TheRowTheKeysAreOnIsFocusedOnTheAccessibilityBus)
{
    TranscribeJob* job = makeJob({{"first", 0, 1}, {"second", 1, 2}});
    TranscribeJobVM& vm = jobVM(job);
    ASSERT_TRUE(harness.load("TranscriptSegmentTable", {{"jobVM", QVariant::fromValue<QObject*>(&vm)}}, QSize(600, 300)));
    harness.render();
    auto* list = harness.find<QQuickItem>("segment-list");
    // Gives focus to the list, not to a row, with the reason the Tab key would give.
    list->forceActiveFocus(Qt::TabFocusReason);
    harness.processEvents();
    // Climbs from the row's label to the nearest ancestor that has a "keyboardCurrent" property,
    // whatever its value, and returns that item's accessible interface. Gives null if no such
    // ancestor exists. Called anew for each check, so it reads the present state.
    const auto row = [&](int index) {
        for (QQuickItem* up = inRow(index, "text-label"); up; up = up->parentItem())
            if (up->property("keyboardCurrent").isValid())
                return QAccessible::queryAccessibleInterface(up);
        return static_cast<QAccessibleInterface*>(nullptr);
    };
    // Both interfaces are followed without further checks below, so a missing one has to end the
    // test here.
    ASSERT_TRUE(row(0) && row(1));
    EXPECT_EQ(row(0)->text(QAccessible::Name), "00:00 - 00:01, first");
    EXPECT_TRUE(row(0)->state().focused);
    EXPECT_FALSE(row(1)->state().focused);
    // Down moves the current row from 0 to 1. The reported focus has to leave the old row as well
    // as reach the new one.
    QTest::keyClick(harness.window(), Qt::Key_Down);
    harness.processEvents();
    EXPECT_FALSE(row(0)->state().focused);
    EXPECT_TRUE(row(1)->state().focused);
}
