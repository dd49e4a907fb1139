import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// One job: checkbox, type symbol, title, status badge, length, date; language, model and description below.
Item {
    id: row

    required property var model
    property bool selectionEnabled: jobListVM.isSelectionEnabled
    // The row the keys are on while the list has the keyboard's focus.
    property bool keyboardCurrent: false
    // The list's current row: the one Tab gives the focus to, and so the one that says it takes it.
    property bool current: false
    readonly property QtObject live: jobListVM.rowProgress(model.job)
    readonly property bool busy: model.status === "running" || model.status === "downloading"
    readonly property string status: model.status
    signal opened(QtObject job)

    Accessible.role: Accessible.ListItem
    // A screen reader reads a focused row by its name: the row's texts, as a sighted user reads them.
    Accessible.name: [model.title, model.statusName, model.durationText, model.dateText]
        .filter(part => part.length > 0).join(", ")
    Accessible.focusable: current
    Accessible.selectable: selectionEnabled
    Accessible.selected: selectionEnabled && model.selected
    Accessible.onPressAction: row.activate()
    // A job that ends while its row is listed is said aloud, as its badge changes for a sighted user.
    onStatusChanged: {
        if (status === "completed")
            announcement.say(model.title + " finished")
        else if (status === "failed")
            announcement.say(model.title + " failed")
    }
    Announcement { id: announcement }

    StatusColors { id: colors }

    implicitHeight: content.implicitHeight + 20

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        // The date ends where a batch header's ends inside its box.
        anchors.rightMargin: 22
        spacing: 0

        AppCheckBox {
            objectName: "row-checkbox"
            Accessible.name: "Select " + row.model.title
            // Not a Tab stop of its own: the job list keeps the keyboard, and Space or Return on the current
            // row selects it in edit mode.
            focusPolicy: Qt.NoFocus
            Accessible.focusable: false
            Layout.preferredWidth: 20
            Layout.alignment: Qt.AlignTop
            padding: 0
            opacity: row.selectionEnabled ? 1 : 0
            enabled: row.selectionEnabled
            checked: row.model.selected
            onToggled: jobListVM.setSelected(row.model.job.id, checked)
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 5
            spacing: 4

            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                SymbolIcon {
                    visible: row.model.appIcon.toString().length === 0
                    name: row.model.typeSymbol
                    size: 15
                    Accessible.name: row.model.typeName
                }
                Image {
                    objectName: "row-app-icon"
                    visible: row.model.appIcon.toString().length > 0
                    source: row.model.appIcon
                    sourceSize: Qt.size(32, 32)
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    fillMode: Image.PreserveAspectFit
                    Accessible.name: row.model.typeName
                }
                Text {
                    objectName: "row-title"
                    text: row.model.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Math.round(14 * Theme.textScale)
                    font.weight: Font.Medium
                    color: palette.windowText
                    Layout.maximumWidth: 420
                }
                BadgeView {
                    objectName: "row-badge"
                    visible: row.model.badgeText.length > 0
                    text: row.model.badgeText
                    tint: colors.color(row.model.badgeColor)
                }
                Text {
                    objectName: "row-duration"
                    visible: text.length > 0
                    text: row.model.durationText
                    font.pixelSize: Math.round(12 * Theme.textScale)
                    color: Theme.secondaryText
                }
                ProgressLine {
                    objectName: "row-progress"
                    visible: row.busy && row.live && row.live.progress > 0
                    value: row.live ? row.live.progress : 0
                    Layout.maximumWidth: 100
                }
                Text {
                    visible: row.busy && row.live && row.live.progress > 0
                    text: row.live ? row.live.progressLabel : ""
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(11 * Theme.textScale)
                    color: Theme.secondaryText
                }
                Item { Layout.fillWidth: true }
                Text { objectName: "row-date"; text: row.model.dateText; font.pixelSize: Math.round(12 * Theme.textScale); color: Theme.secondaryText }
            }
            // A failure's reason on a line of its own, whole where two lines hold it; the rest on hover.
            Text {
                objectName: "row-error"
                visible: row.model.status === "failed" && text.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: 3
                text: row.model.status === "failed" ? jobListVM.errorMessage(row.model.job) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Math.round(12 * Theme.textScale)
                color: Theme.destructive
                HoverHandler { id: errorHover }
                ToolTip.visible: errorHover.hovered && truncated
                ToolTip.text: text
            }
            Text {
                objectName: "row-detail"
                visible: text.length > 0
                Layout.leftMargin: 3
                text: row.model.detailText
                textFormat: Text.PlainText
                font.pixelSize: Math.round(12 * Theme.textScale)
                color: Theme.secondaryText
            }
            Text {
                visible: row.model.hasDesc
                Layout.fillWidth: true
                Layout.leftMargin: 3
                text: row.model.desc
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Math.round(13 * Theme.textScale)
                color: Theme.secondaryText
            }
        }
    }

    Component.onCompleted: if (live) live.onScreen = true
    Component.onDestruction: if (live) live.onScreen = false

    // A click, or Return from the keyboard: selects in edit mode, opens the job otherwise.
    function activate() {
        if (row.selectionEnabled)
            jobListVM.setSelected(row.model.job.id, !row.model.selected)
        else
            row.opened(row.model.job)
    }
    function openMenu() { menu.popup(row, 16, row.height / 2) }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.activate()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    FittingMenu {
        id: menu
        minimumWidth: 300
        MenuItem { objectName: "row-export"; text: "Export Transcript"; onTriggered: jobListVM.openJobExport(row.model.job) }
        // "Summarize" is left out: summaries need an on-device language model, which this system does not have.
        MenuItem {
            text: "Show source file in File Manager"
            visible: row.model.hasSourceFile
            height: visible ? implicitHeight : 0
            onTriggered: jobRowActions.revealSourceFile(row.model.job)
        }
        MenuItem {
            text: "Open web link"
            visible: row.model.sourceUrl !== undefined
            height: visible ? implicitHeight : 0
            onTriggered: jobRowActions.openWebLink(row.model.sourceUrl)
        }
        MenuSeparator {}
        MenuItem {
            text: "Delete"
            palette.text: Theme.destructive
            onTriggered: jobListVM.requestDelete(row.model.job)
        }
    }
}
