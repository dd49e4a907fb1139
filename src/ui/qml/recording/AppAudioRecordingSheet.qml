import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../common"
import Scrivora.Ui 1.0

// Picks the running application whose sound is to be recorded, from a searchable grid of icons;
// "Select" goes on to the recording sheet.
Pane {
    id: sheet
    objectName: "app-picker-sheet"

    required property QtObject viewModel
    readonly property string title: "Select an App to record"
    implicitWidth: 800
    implicitHeight: 550
    topPadding: 25
    bottomPadding: 25
    focus: true
    Keys.onReturnPressed: viewModel.select()
    Keys.onEnterPressed: viewModel.select()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The title is centred on the sheet, with Refresh at its right.
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            implicitHeight: Math.max(pickerTitle.implicitHeight, refresh.implicitHeight)
            Label {
                id: pickerTitle
                anchors.centerIn: parent
                text: sheet.title
                font.pixelSize: Math.round(20 * Theme.textScale)
                font.bold: true
            }
            AppButton {
                id: refresh
                objectName: "app-picker-refresh"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Refresh"
                onClicked: sheet.viewModel.refresh()
            }
        }
        AppTextField {
            objectName: "app-picker-search"
            Accessible.name: "Search Apps"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            placeholderText: "Search apps..."
            text: sheet.viewModel.searchText
            onTextEdited: sheet.viewModel.searchText = text
        }
        RowLayout {
            visible: sheet.viewModel.isLoading
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 16
            BusyIndicator { running: parent.visible; Layout.preferredWidth: 28; Layout.preferredHeight: 28 }
            Label { text: "Loading apps..." }
        }
        Label {
            objectName: "app-picker-error"
            visible: sheet.viewModel.errorText !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 500
            Layout.margins: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.viewModel.errorText
            color: Theme.destructive
        }
        // Centred in the space the grid would take, as the job list's empty state is.
        Item {
            visible: sheet.viewModel.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(500, parent.width - 32)
                spacing: 16
                SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "square.grid.2x2"; size: 80; color: Theme.secondaryText }
                Label {
                    objectName: "app-picker-empty"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: sheet.viewModel.emptyText
                    font.pixelSize: Math.round(15 * Theme.textScale)
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
            }
        }
        ScrollView {
            visible: !sheet.viewModel.isLoading && !sheet.viewModel.isEmpty && sheet.viewModel.errorText === ""
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(400, grid.implicitHeight + 32)
            Layout.margins: 16
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            GridLayout {
                id: grid
                width: sheet.availableWidth - 48
                columns: 6
                columnSpacing: 16
                rowSpacing: 16
                Repeater {
                    model: sheet.viewModel.filteredApps
                    delegate: AbstractButton {
                        id: cell
                        required property var modelData
                        objectName: "app-cell-" + modelData.name
                        text: modelData.name
                        Layout.fillWidth: true
                        Layout.minimumWidth: 10
                        Layout.alignment: Qt.AlignTop
                        implicitHeight: column.implicitHeight
                        onClicked: sheet.viewModel.choose(modelData.id)

                        contentItem: ColumnLayout {
                            id: column
                            spacing: 6
                            Rectangle {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.preferredWidth: 84
                                Layout.preferredHeight: 84
                                radius: 12
                                color: cell.modelData.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
                                     : cell.modelData.icon.toString() === "" ? Theme.controlTrack : "transparent"
                                border.width: cell.modelData.selected ? 2 : 0
                                border.color: Theme.accent
                                // An application without an icon of its own shows the generic one.
                                SymbolIcon {
                                    objectName: "generic-app-icon"
                                    visible: cell.modelData.icon.toString() === ""
                                    anchors.centerIn: parent
                                    size: 48
                                    name: "app"
                                    color: Theme.secondaryText
                                }
                                Image {
                                    visible: cell.modelData.icon.toString() !== ""
                                    anchors.fill: parent
                                    anchors.margins: 2
                                    source: cell.modelData.icon
                                    sourceSize: Qt.size(160, 160)
                                    fillMode: Image.PreserveAspectFit
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                text: cell.text
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true; visible: !sheet.viewModel.isEmpty }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 30
            spacing: 10
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "app-picker-select"
                text: "Select"
                highlighted: true
                enabled: sheet.viewModel.canSelect
                onClicked: sheet.viewModel.select()
            }
            AppButton { objectName: "app-picker-cancel"; text: "Cancel"; onClicked: sheet.viewModel.cancel() }
        }
    }
}
