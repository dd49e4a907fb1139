import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The log viewer sheet: this launch's log and the program's recent errors and faults from the journal,
// to read, copy or export.
// Each presentation starts afresh with its own state from logStoreVM.
Pane {
    id: view
    objectName: "app-log-view"
    padding: 0

    signal dismissRequested()

    readonly property QtObject viewModel: logStoreVM.makeViewer()

    implicitWidth: 1000
    implicitHeight: 680
    Component.onCompleted: viewModel.loadAppLog()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: palette.alternateBase

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 12

                Label {
                    text: "Log Viewer"
                    font.weight: Font.DemiBold
                    font.pointSize: 13 * Theme.textScale
                }
                Item { Layout.fillWidth: true }
                HeaderCloseButton {
                    objectName: "log-close"
                    onClicked: view.dismissRequested()
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }

        TabBar {
            objectName: "log-tabs"
            Layout.preferredWidth: 150 * 2
            Layout.margins: 12
            currentIndex: view.viewModel.selectedTab
            onCurrentIndexChanged: view.viewModel.selectedTab = currentIndex

            // A screen reader says which tab is chosen by its selected state.
            TabButton { objectName: "log-tab-app"; text: "App Log"; Accessible.selected: checked }
            TabButton { objectName: "log-tab-system"; text: "System Log"; Accessible.selected: checked }
        }

        RowLayout {
            visible: view.viewModel.isLoadingSystemLog
            Layout.margins: 12
            spacing: 8

            BusyIndicator { implicitWidth: 24; implicitHeight: 24; running: parent.visible }
            Label { objectName: "log-loading"; text: "Loading system logs..." }
        }
        Item {
            visible: view.viewModel.isLoadingSystemLog
            Layout.fillHeight: true
        }

        ScrollView {
            visible: !view.viewModel.isLoadingSystemLog && !emptySystemLog.visible
            Layout.fillWidth: true
            Layout.fillHeight: true

            TextArea {
                objectName: "log-text"
                Accessible.name: view.viewModel.selectedTab === 1 ? "System Log" : "App Log"
                text: view.viewModel.logText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font.family: "monospace"
                font.pointSize: Qt.application.font.pointSize - 1
                wrapMode: TextEdit.WrapAnywhere
            }
        }
        Label {
            id: emptySystemLog
            objectName: "log-empty"
            visible: !view.viewModel.isLoadingSystemLog && view.viewModel.selectedTab === 1
                     && view.viewModel.logText.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "There are no system log entries from Scrivora in the last hour."
            color: palette.placeholderText
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12

            Label {
                objectName: "log-export-error"
                Layout.fillWidth: true
                text: view.viewModel.exportError
                color: Theme.destructive
                elide: Text.ElideRight
            }
            AppButton {
                objectName: "log-copy"
                text: "Copy"
                enabled: view.viewModel.logText.length > 0
                onClicked: view.viewModel.copyLogText()
            }
            AppButton {
                objectName: "log-export"
                text: "Export"
                enabled: view.viewModel.logText.length > 0
                onClicked: {
                    exportDialog.currentFolder = view.viewModel.exportFolder
                    exportDialog.selectedFile = view.viewModel.exportFolder + "/" + view.viewModel.exportFileName
                    exportDialog.open()
                }
            }
        }
    }

    SaveFileDialog {
        id: exportDialog
        objectName: "log-export-dialog"
        parentWindow: view.Window.window
        // The view asks before replacing a file, whichever dialog the desktop gives.
        options: FileDialog.DontConfirmOverwrite
        acceptLabel: "Save"
        nameFilters: ["Plain text (*.log *.txt)", "All files (*)"]
        onAccepted: view.viewModel.exportLogText(selectedFile)
    }

    ReplaceFileDialog {
        namePrefix: "log-"
        question: view.viewModel.replaceQuestion
    }
}
