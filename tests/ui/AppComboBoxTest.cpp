#include "QmlHarness.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

// A narrow menu button near the window's right edge whose entries carry a trailing mark like the model
// picker's "Unavailable"; one name is far longer than the button and one longer than the window.
QByteArray comboWindow(int width)
{
    return QByteArray(R"(
        import QtQuick
        import QtQuick.Controls
        import QtQuick.Layouts
        import "common"
        Item {
            width: )") + QByteArray::number(width) + R"(; height: 600
            AppComboBox {
                id: combo
                objectName: "combo"
                x: parent.width - 200; y: 40; width: 120
                model: ["Tiny", "Whisper Large V3 Turbo, quantised for small machines",
                        "A name that no window of this size could ever show on one line of its menu, however it is laid out"]
                delegate: ItemDelegate {
                    required property int index
                    required property string modelData
                    objectName: "entry-" + index
                    width: ListView.view.width
                    contentItem: RowLayout {
                        spacing: 12
                        Label { objectName: "name-" + index; text: modelData; elide: Text.ElideRight; Layout.fillWidth: true }
                        Label { objectName: "mark-" + index; text: "Unavailable" }
                    }
                }
            }
        }
    )";
}

QRectF shown(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The list is as wide as its widest entry, so names are whole and the mark sits beside them; an entry
// wider than the window is held to it.
TEST(AppComboBoxTest, TheListIsAsWideAsItsWidestEntryWithinTheWindow)
{
    QmlHarness qml;
    ASSERT_TRUE(qml.loadSource(comboWindow(900), QSize(900, 600)));
    QQuickItem* combo = qml.item("combo");
    QMetaObject::invokeMethod(combo, "forceActiveFocus");
    auto* popup = combo->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    qml.render();
    qml.render();
    const QRectF window(0, 0, 900, 600);
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        QQuickItem* name = qml.item(QString("name-%1").arg(index));
        QQuickItem* mark = qml.item(QString("mark-%1").arg(index));
        EXPECT_FALSE(name->property("truncated").toBool()) << "width " << name->width();
        EXPECT_LE(shown(name).right(), shown(mark).left()) << "the name does not run into \"Unavailable\"";
        EXPECT_TRUE(window.contains(shown(mark))) << shown(mark).right();
    }
    QQuickItem* longest = qml.item("entry-2");
    EXPECT_TRUE(window.contains(shown(longest))) << shown(longest).left() << " to " << shown(longest).right();
    EXPECT_GT(longest->width(), 120) << "wider than the button";
}

} // namespace
