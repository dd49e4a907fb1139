#include "HangCeiling.h"
#include "QmlHarness.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class FolderPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath("outer/leaf"));
        QFile file(dir.path() + "/outer/notes.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(qml.loadSource(R"(
            import QtQuick
            import "common"
            Item {
                id: root
                width: 800; height: 600
                FolderPicker { objectName: "picker"; acceptLabel: "Export All" }
                Component { id: later; FolderPicker {} }
                function openNewPickerOn(folder) {
                    const made = later.createObject(root, { currentFolder: folder })
                    made.open()
                    return made
                }
            }
        )"));
        picker = qml.findObject("picker");
        ASSERT_TRUE(picker);
    }

    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(dir.path() + '/' + relative); }

    // Opens the picker on `folder` and waits until its list of sub-folders is read.
    void openOn(const QUrl& folder)
    {
        picker->setProperty("currentFolder", folder);
        QMetaObject::invokeMethod(picker, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] {
            qml.render();
            return !picker->property("reading").toBool()
                && (qml.findObject("folder-picker-list")->property("count").toInt() > 0
                    || qml.item("folder-picker-empty")->isVisible());
        }, hangCeilingMs));
    }

    QTemporaryDir dir;
    QmlHarness qml;
    QObject* picker = nullptr;
};

TEST_F(FolderPickerTest, ChoosesTheShownFolderEvenWithoutSubFolders)
{
    openOn(url("outer/leaf"));
    EXPECT_TRUE(qml.item("folder-picker-empty")->isVisible());
    EXPECT_EQ(qml.item("folder-picker-accept")->property("text").toString(), "Export All");
    QSignalSpy accepted(picker, SIGNAL(accepted()));
    qml.click(qml.item("folder-picker-accept"));
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(picker->property("selectedFolder").toUrl(), url("outer/leaf"));
    EXPECT_FALSE(picker->property("visible").toBool());
}

TEST_F(FolderPickerTest, ListsOnlyFoldersAndMovesIntoAndOutOfThem)
{
    openOn(url("outer"));
    // The folder is read on a thread of its own, so on a busy machine the list may still be filling; the
    // home folder's rows, read when the picker was made, must not pass for this folder's.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qml.render();
        return !picker->property("reading").toBool() && qml.findObject("folder-picker-list")->property("count").toInt() > 0;
    }, hangCeilingMs));
    EXPECT_EQ(qml.findObject("folder-picker-list")->property("count").toInt(), 1) << "files are not listed";
    QQuickItem* row = qml.item("folder-picker-row-0");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("text").toString(), "leaf");

    qml.click(row);
    EXPECT_EQ(picker->property("currentFolder").toUrl(), url("outer/leaf"));
    EXPECT_EQ(qml.item("folder-picker-path")->property("text").toString(), dir.path() + "/outer/leaf");

    qml.click(qml.item("folder-picker-up"));
    EXPECT_EQ(picker->property("currentFolder").toUrl(), url("outer"));
    QSignalSpy rejected(picker, SIGNAL(rejected()));
    QMetaObject::invokeMethod(picker, "reject");
    EXPECT_EQ(rejected.count(), 1);
}

// Moving from a folder with nothing inside to one with sub-folders: until the new folder is read, the
// picker shows that it is reading, not the old folder's "No folders inside" or its rows.
TEST_F(FolderPickerTest, AFolderStillBeingReadShowsThatItIsReadingNotThatItIsEmpty)
{
    openOn(url("outer/leaf"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qml.render();
        return qml.item("folder-picker-empty")->isVisible();
    }, hangCeilingMs));
    // Looked at before any event runs: the thread's news of the new folder comes through the event loop.
    picker->setProperty("currentFolder", url("outer"));
    auto* reading = qml.find<QQuickItem>("folder-picker-reading");
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->isVisible());
    EXPECT_FALSE(qml.find<QQuickItem>("folder-picker-empty")->isVisible());
    auto* list = qml.find<QQuickItem>("folder-picker-list");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qml.render();
        return list->isVisible() && list->property("count").toInt() == 1;
    }, hangCeilingMs));
    EXPECT_FALSE(reading->isVisible());
    EXPECT_FALSE(qml.find<QQuickItem>("folder-picker-empty")->isVisible());
}

// The model takes a late report of the folder shown before as the new folder's, and its status says the
// reading is done: the rows it holds then lie in the old folder and must not be shown as the new one's.
TEST_F(FolderPickerTest, RowsOfTheFolderShownBeforeDoNotPassForTheNewFolders)
{
    openOn(url("outer"));
    // Looked at before any event runs, as a late status report of "outer" would leave it.
    picker->setProperty("currentFolder", url("outer/leaf"));
    picker->setProperty("listedFolder", url("outer/leaf"));
    EXPECT_TRUE(picker->property("reading").toBool());
    EXPECT_TRUE(qml.find<QQuickItem>("folder-picker-reading")->isVisible());
    EXPECT_FALSE(qml.find<QQuickItem>("folder-picker-list")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qml.render();
        return qml.item("folder-picker-empty")->isVisible();
    }, hangCeilingMs));
    EXPECT_FALSE(picker->property("reading").toBool());
}

// A picker made a moment ago has had no news from its reading thread yet: its model's status is still
// the one it starts with, and a folder with sub-folders must not show "No folders inside" meanwhile.
TEST_F(FolderPickerTest, APickerWhoseFirstFolderIsNotReadYetShowsThatItIsReading)
{
    QVariant made;
    ASSERT_TRUE(QMetaObject::invokeMethod(qml.root(), "openNewPickerOn", Q_RETURN_ARG(QVariant, made),
                                          Q_ARG(QVariant, url("outer"))));
    auto* fresh = made.value<QObject*>();
    ASSERT_TRUE(fresh);
    auto* reading = fresh->findChild<QQuickItem*>("folder-picker-reading");
    auto* empty = fresh->findChild<QQuickItem*>("folder-picker-empty");
    auto* list = fresh->findChild<QQuickItem*>("folder-picker-list");
    ASSERT_TRUE(reading && empty && list);
    EXPECT_TRUE(reading->isVisible());
    EXPECT_FALSE(empty->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        qml.render();
        return list->isVisible() && list->property("count").toInt() == 1;
    }, hangCeilingMs));
    EXPECT_FALSE(reading->isVisible());
    EXPECT_FALSE(empty->isVisible());
}

// A folder that does not exist is read at once: it shows "No folders inside", not a reading that never ends.
TEST_F(FolderPickerTest, AFolderThatDoesNotExistShowsNoFoldersInside)
{
    openOn(url("outer"));
    picker->setProperty("currentFolder", url("gone"));
    qml.render();
    EXPECT_FALSE(qml.item("folder-picker-reading")->isVisible());
    EXPECT_TRUE(qml.item("folder-picker-empty")->isVisible());
}

} // namespace
