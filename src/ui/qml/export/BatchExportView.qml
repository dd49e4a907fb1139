import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import QtQuick.Layouts
import "../common"

// The batch export sheet: the given jobs on the left (those not completed marked "SKIP"), the
// export settings on the right, and Export All, which asks for a folder and writes one file per
// completed job. `viewModel` is a BatchExportViewVM made for this presentation.
Pane {
    id: view
    objectName: "batch-export-view"
    padding: 0

    required property QtObject viewModel
    readonly property string title: viewModel.title
    signal dismissRequested()

    implicitWidth: 1000
    // As tall as the window allows, leaving a margin around the sheet.
    implicitHeight: Window.height > 0 ? Math.min(800, Window.height - 40) : 800

    Connections {
        target: view.viewModel
        function onFinished() { view.dismissRequested() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ExportSheetHeader {
            Layout.fillWidth: true
            title: view.title
            closeObjectName: "batch-close"
            onCloseClicked: view.dismissRequested()
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: view.palette.mid }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ScrollView {
                id: jobArea
                Layout.minimumWidth: 300
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                ScrollBar.vertical.objectName: "batch-jobs-scroll-bar"

                ColumnLayout {
                    width: jobArea.availableWidth
                    spacing: 12

                    Label {
                        Layout.margins: 16
                        Layout.bottomMargin: 4
                        text: "Selected Jobs"
                        font.pointSize: Qt.application.font.pointSize + 1
                        font.weight: Font.DemiBold
                    }
                    Repeater {
                        model: view.viewModel.jobRows
                        Pane {
                            required property var modelData
                            required property int index
                            objectName: "batch-job-" + index
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            padding: 8
                            background: Rectangle {
                                radius: 6
                                color: Qt.alpha(Theme.neutral, 0.1)
                            }

                            RowLayout {
                                anchors.fill: parent
                                spacing: 8

                                SymbolIcon {
                                    name: "doc.fill"
                                    size: 16
                                    opacity: 0.6
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Label {
                                    objectName: "batch-skip-" + index
                                    visible: modelData.skipped
                                    leftPadding: 6
                                    rightPadding: 6
                                    topPadding: 2
                                    bottomPadding: 2
                                    text: "SKIP"
                                    color: Theme.onAccent
                                    font.pointSize: Qt.application.font.pointSize - 3
                                    font.weight: Font.DemiBold
                                    background: Rectangle { radius: 4; color: Theme.warning }
                                }
                            }
                        }
                    }
                    Item { implicitHeight: 4 }
                }
            }

            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: view.palette.mid }

            ExportSettingsColumn {
                Layout.preferredWidth: Math.round(220 * Theme.textScale)
                Layout.maximumWidth: Math.round(220 * Theme.textScale)
                Layout.fillHeight: true
                Layout.margins: 16
                settings: view.viewModel.settings
                errorText: view.viewModel.exportError

                AppButton {
                    objectName: "batch-export-all"
                    Layout.fillWidth: true
                    text: "Export All"
                    icon.source: "../icons/export.svg"
                    highlighted: true
                    onClicked: folderDialog.open()
                }
            }
        }
    }

    Rectangle {
        objectName: "batch-exporting"
        anchors.fill: parent
        visible: view.viewModel.isExporting
        color: Theme.scrim

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
        Pane {
            anchors.centerIn: parent
            padding: 32
            background: Rectangle { radius: 12; color: palette.window; border.color: Theme.separator }

            ColumnLayout {
                spacing: 16
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: view.viewModel.isExporting
                    scale: 1.5
                }
                Label {
                    text: "Exporting transcripts..."
                    color: palette.windowText
                    font.pointSize: Qt.application.font.pointSize + 1
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    FolderPicker {
        id: folderDialog
        objectName: "batch-folder-dialog"
        title: "Choose a folder to save the transcripts"
        acceptLabel: "Export All"
        onAccepted: view.viewModel.exportAll(selectedFolder)
    }
}
