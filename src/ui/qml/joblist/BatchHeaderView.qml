import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// A batch's header: what it was made from, its automatic export, a count per member status and its date.
// A click expands or collapses the batch.
Item {
    id: header

    required property var model
    // The batch the keys are on while the list has the keyboard's focus.
    property bool keyboardCurrent: false
    // The list's current line: the one Tab gives the focus to, and so the one that says it takes it.
    property bool current: false
    StatusColors { id: colors }

    Accessible.role: Accessible.ListItem
    // Qt 6.4 cannot publish an item as expanded, so the name says it, after the texts the header shows.
    Accessible.name: [header.model.title, header.model.dateText, header.model.expanded ? "expanded" : "collapsed"]
        .filter(part => part.length > 0).join(", ")
    Accessible.focusable: current
    Accessible.onPressAction: activate()

    implicitHeight: box.implicitHeight + 8

    // A click, or Return from the keyboard, expands or collapses the batch.
    function activate() { jobListVM.toggleBatch(header.model.groupKey) }
    function openMenu() { menu.popup(box, 16, box.height / 2) }

    Rectangle {
        id: box
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        implicitHeight: line.implicitHeight + 20
        radius: 8
        color: Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.05)

        RowLayout {
            id: line
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 12

            SymbolIcon {
                objectName: "batch-expand-icon"
                name: header.model.expanded ? "minus.circle.fill" : "plus.circle.fill"
                size: 16
                color: palette.highlight
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                RowLayout {
                    spacing: 6
                    SymbolIcon { name: header.model.isFolder ? "folder.fill" : "document.fill"; size: 14 }
                    Text {
                        objectName: "batch-title"
                        text: header.model.title
                        textFormat: Text.PlainText
                        font.pixelSize: Math.round(14 * Theme.textScale)
                        font.weight: Font.DemiBold
                        color: palette.windowText
                    }
                }
                RowLayout {
                    visible: header.model.showsAutoExport
                    spacing: 4
                    SymbolIcon { name: "square.and.arrow.up.fill"; size: 10; color: Theme.secondaryText }
                    Text {
                        visible: text.length > 0
                        text: header.model.exportDestination
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: 320
                        font.pixelSize: Math.round(11 * Theme.textScale)
                        color: Theme.secondaryText
                    }
                    Text { text: header.model.exportFormats; textFormat: Text.PlainText; font.pixelSize: Math.round(10 * Theme.textScale); font.weight: Font.Medium; color: Theme.secondaryText }
                }
            }
            // The title column cannot grow past its texts, so this takes the rest and the date ends where
            // the job rows' dates end.
            Item { Layout.fillWidth: true }
            AutoDetectIndicator { visible: header.model.showsAutoDetect }
            RowLayout {
                spacing: 8
                Repeater {
                    model: header.model.statusCounts
                    RowLayout {
                        spacing: 4
                        Rectangle { implicitWidth: 8; implicitHeight: 8; radius: 4; color: colors.color(modelData.color) }
                        Text { text: modelData.count; font.pixelSize: Math.round(12 * Theme.textScale); font.weight: Font.Medium; color: Theme.secondaryText }
                    }
                }
                Text { objectName: "batch-date"; text: header.model.dateText; font.pixelSize: Math.round(12 * Theme.textScale); color: Theme.secondaryText }
            }
        }

        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: header.activate()
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: menu.popup()
        }
        FittingMenu {
            id: menu
            MenuItem {
                text: "Open Folder in File Manager"
                visible: header.model.folderPath.length > 0
                height: visible ? implicitHeight : 0
                onTriggered: jobRowActions.openFolder(header.model.folderPath)
            }
            MenuSeparator { visible: header.model.folderPath.length > 0; height: visible ? implicitHeight : 0 }
            MenuItem { text: "Delete Batch and All Jobs"; onTriggered: jobListVM.requestDelete(header.model.job) }
        }
    }
}
