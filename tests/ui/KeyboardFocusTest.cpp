// The keyboard in the shared controls: a sheet takes the focus and gives it back, and the arrows move a
// radio group's choice.
#include "HangCeiling.h"
#include "QmlHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Opening a sheet puts the focus inside it, Tab stays inside while it is open, and Escape closes it and
// gives the focus back to the control that opened it.
TEST(KeyboardFocusTest, TheFocusGoesIntoASheetAndComesBackWhenItCloses)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import QtQuick.Controls
        import "common"
        ThemedWindow {
            width: 600; height: 400
            Row {
                AppButton { objectName: "before"; text: "Search" }
                AppButton { objectName: "opener"; text: "Settings"; onClicked: sheet.open() }
            }
            ThemedPopup {
                id: sheet
                objectName: "sheet"
                x: 100; y: 100; width: 300; height: 200
                closePolicy: Popup.CloseOnEscape
                Column {
                    AppTextField { objectName: "name"; focus: true }
                    AppButton { objectName: "done"; text: "Done" }
                }
            }
        }
    )"));
    QQuickWindow* window = qml.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangCeilingMs));
    const auto focused = [&] { return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(); };
    auto* sheet = qml.find<QObject>("sheet");

    for (int press = 0; press < 4 && focused() != "opener"; ++press)
        QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(focused(), "opener");
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, hangCeilingMs));
    EXPECT_EQ(focused(), "name") << "the sheet takes the focus";
    for (const char* expected : {"done", "name", "done"}) {
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(focused(), expected) << "Tab stays in the sheet";
    }
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, hangCeilingMs));
    EXPECT_EQ(focused(), "opener") << "the control that opened it has the focus again";
}

// Down and Right choose the next button of a radio group, Up and Left the one before, round the ends; the
// owner keeps the choice, as the export sheet's format list does, and the focus follows it.
TEST(KeyboardFocusTest, TheArrowsMoveARadioGroupsChoice)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(R"(
        import QtQuick
        import QtQuick.Controls
        import "common"
        ThemedWindow {
            id: window
            width: 300; height: 200
            property string format: "SRT"
            Column {
                Repeater {
                    model: ["SRT", "VTT", "TXT"]
                    AppRadioButton {
                        required property string modelData
                        objectName: "format-" + modelData
                        text: modelData
                        checked: window.format === modelData
                        onClicked: window.format = modelData
                    }
                }
            }
        }
    )"));
    QQuickWindow* window = qml.window();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, hangCeilingMs));
    const auto focused = [&] { return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(); };
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(focused(), "format-SRT");
    const std::pair<Qt::Key, const char*> steps[] = {
        {Qt::Key_Down, "VTT"}, {Qt::Key_Right, "TXT"}, {Qt::Key_Down, "SRT"}, {Qt::Key_Up, "TXT"}, {Qt::Key_Left, "VTT"},
    };
    for (const auto& [key, chosen] : steps) {
        QTest::keyClick(window, key);
        EXPECT_EQ(qml.root()->property("format").toString(), chosen);
        EXPECT_EQ(focused(), QString("format-") + chosen);
        EXPECT_TRUE(qml.item(QString("format-") + chosen)->property("checked").toBool());
    }
}

} // namespace
