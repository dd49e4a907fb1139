/*
 * Loads small QML windows holding a FittingMenu, opens the menu through the root's openMenu
 * function and checks the geometry that results. Each test renders after opening, and again after
 * scrolling, before it reads positions, then compares item rectangles in window coordinates.
 * Between them the tests cover a menu too tall for the window, one as wide as its widest entry,
 * and a least width that a longer entry exceeds.
 */
#include "QmlHarness.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

// A window of the default size with a menu of `rows` entries opened from a button near its top, one
// entry with a long name and a trailing mark like the model menus' "Unavailable".
QByteArray menuWindow(int rows)
{
    // The row count is spliced in between two raw strings, so menuWindow(40) yields entry-0 to
    // entry-39. Entry 3 alone has the long label, so a test needs at least four rows to meet it.
    // The filling Item between the labels pushes each mark to the entry's right edge, where a menu
    // that is too narrow would cut it.
    return QByteArray(R"(
        import QtQuick
        import QtQuick.Controls
        import QtQuick.Layouts
        import "common"
        Item {
            width: 1200; height: 770
            function openMenu() { menu.popup(button, 0, button.height) }
            Button { id: button; x: 100; y: 60; text: "Model" }
            FittingMenu {
                id: menu
                objectName: "menu"
                Repeater {
                    model: )") + QByteArray::number(rows) + R"(
                    delegate: MenuItem {
                        required property int index
                        objectName: "entry-" + index
                        contentItem: RowLayout {
                            Label { text: index === 3 ? "Whisper Large V3 Turbo, quantised for small machines" : "Model " + index }
                            Item { Layout.fillWidth: true }
                            Label { objectName: "mark-" + index; text: "Unavailable" }
                        }
                    }
                }
            }
        }
    )";
}

// The rectangle of an item in the window.
QRectF shown(QQuickItem* item)
{
    // Mapping to the scene takes in the offsets of all parents, scrolling included, so rectangles
    // of items at different depths can be compared directly.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

TEST(FittingMenuTest, AMenuTallerThanTheWindowFitsItAndScrollsToItsLastEntry)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(menuWindow(40), QSize(1200, 770)));
    QMetaObject::invokeMethod(qml.root(), "openMenu");
    qml.render();
    QQuickItem* list = qml.item("menu-list");
    // Has to match the size given to loadSource and the root Item's own width and height.
    const QRectF window(0, 0, 1200, 770);
    EXPECT_TRUE(window.contains(shown(list))) << shown(list).bottom();
    EXPECT_TRUE(list->property("interactive").toBool());

    // The last entry's place in the window depends on the scroll offset, so it is measured only
    // after scrolling and another render.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    qml.render();
    QQuickItem* last = qml.item("entry-39");
    EXPECT_TRUE(shown(list).contains(shown(last))) << "the last entry scrolls into view at " << shown(last).top();
}

TEST(FittingMenuTest, TheMenuIsAsWideAsItsWidestEntrySoNoMarkIsCut)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(menuWindow(6), QSize(1200, 770)));
    QMetaObject::invokeMethod(qml.root(), "openMenu");
    qml.render();
    // The counterpart of the forty-row case: six rows fit, so the list must not be interactive.
    EXPECT_FALSE(qml.item("menu-list")->property("interactive").toBool()) << "a short menu does not scroll";
    // Entry 0 has a short label and entry 3 the long one that sets the width.
    for (int index : {0, 3}) {
        SCOPED_TRACE(index);
        QQuickItem* entry = qml.item(QString("entry-%1").arg(index));
        QQuickItem* mark = qml.item(QString("mark-%1").arg(index));
        EXPECT_GE(entry->width(), entry->implicitWidth());
        EXPECT_LE(shown(mark).right(), shown(entry).right());
        // The layout could keep the mark inside the entry by squeezing it, which the edge check
        // above would not notice.
        EXPECT_GE(mark->width(), mark->implicitWidth()) << "\"Unavailable\" is shown whole";
    }
}

// A view's least width for its menu holds for short entries and gives way to a longer one.
TEST(FittingMenuTest, ALeastWidthGivesWayToALongerEntry)
{
    struct Case {
        const char* entry;
        bool widerThanLeast;
    };
    for (const Case& c : {Case{"Export", false}, Case{"Show the source file of this job in the file manager, please", true}}) {
        SCOPED_TRACE(c.entry);
        QmlHarness qml;
        // The entry's text lands inside a quoted QML string, so a case containing a quote or a
        // backslash would break the source.
        ASSERT_TRUE(qml.loadSource(QByteArray(R"(
            import QtQuick
            import QtQuick.Controls
            import "common"
            Item {
                width: 1200; height: 770
                function openMenu() { menu.popup(0, 0) }
                FittingMenu {
                    id: menu
                    objectName: "menu"
                    minimumWidth: 300
                    MenuItem { objectName: "entry"; text: ")") + c.entry + R"(" }
                }
            }
        )", QSize(1200, 770)));
        QMetaObject::invokeMethod(qml.root(), "openMenu");
        qml.render();
        QQuickItem* menu = qml.item("menu-list")->parentItem();
        QQuickItem* entry = qml.item("entry");
        // Together with the next check this pins "Export" to exactly 300: not wider, and not
        // narrower.
        EXPECT_EQ(menu->width() > 300, c.widerThanLeast) << menu->width();
        EXPECT_GE(menu->width(), 300);
        EXPECT_GE(entry->width(), entry->implicitWidth());
    }
}

} // namespace
