import QtQuick
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// One sidebar entry: symbol and title; tinted when selected, lightly while hovered. The whole row clicks;
// from the keyboard, Space or Enter clicks it. An entry that shows a category is a tab on the accessibility
// bus, selected while shown; one that opens something (selectable false) a button. The tabs are one Tab stop,
// the selected one, and the arrows (stepped) move between them; a button is a Tab stop of its own.
Rectangle {
    id: row

    property string icon
    property string title
    property bool isSelected
    property bool isSubmenu
    property bool selectable: true
    signal clicked
    signal stepped(int step)

    activeFocusOnTab: !selectable || isSelected
    // Qt 6.4 calls every tab focusable; only the one Tab stops on says so, as the other tab lists do.
    Accessible.focusable: activeFocusOnTab
    Accessible.role: selectable ? Accessible.PageTab : Accessible.Button
    Accessible.name: title
    Accessible.selectable: selectable
    Accessible.selected: isSelected
    Accessible.onPressAction: row.clicked()
    Keys.onSpacePressed: row.clicked()
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    Keys.onUpPressed: if (selectable) row.stepped(-1)
    Keys.onDownPressed: if (selectable) row.stepped(1)

    implicitWidth: 200
    implicitHeight: content.implicitHeight + 16
    radius: 10
    color: isSelected ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.22)
                      : hover.hovered ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.12)
                                      : "transparent"
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 5
        spacing: 14

        SymbolIcon {
            name: row.icon
            size: 15
            Layout.preferredWidth: 15
        }
        Text {
            text: row.title
            font.pixelSize: Math.round(14 * Theme.textScale)
            font.weight: row.isSubmenu ? Font.Normal : Font.DemiBold
            color: palette.windowText
            Layout.fillWidth: true
        }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: row.clicked() }
}
