import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The single-job export sheet: on the left a live preview of the chosen format on a page, on the
// right the format and its options, with Copy and Export below them. `viewModel` is a
// TranscribeExportViewVM made for this presentation.
Pane {
    id: view
    objectName: "transcribe-export-view"
    padding: 0

    required property QtObject viewModel
    readonly property string title: "Transcript Export"
    signal dismissRequested()
    readonly property Item firstFocus: settingsColumn.formatChoice

    readonly property bool dark: palette.window.hslLightness < 0.5

    implicitWidth: 1000
    // As tall as the window allows, leaving a margin around the sheet.
    implicitHeight: Window.height > 0 ? Math.min(800, Window.height - 40) : 800

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ExportSheetHeader {
            Layout.fillWidth: true
            title: view.title
            closeObjectName: "export-close"
            onCloseClicked: view.dismissRequested()
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: view.palette.mid }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ScrollView {
                id: previewArea
                objectName: "export-preview-area"
                Layout.minimumWidth: 560
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                // Shown while the preview is taller than its area, so a longer one shows it scrolls.
                ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                ScrollBar.vertical.objectName: "export-preview-scroll-bar"

                Item {
                    width: previewArea.availableWidth
                    implicitHeight: page.height + 60

                    Rectangle {
                        anchors.fill: page
                        anchors.margins: -4
                        radius: page.radius + 4
                        color: Qt.alpha(Theme.shadow, 0.08)
                    }
                    Rectangle {
                        anchors.fill: page
                        anchors.margins: -1.5
                        radius: page.radius + 1.5
                        color: Qt.alpha(Theme.shadow, 0.15)
                    }
                    Rectangle {
                        id: page
                        objectName: "export-preview-page"
                        x: 30
                        y: 30
                        width: parent.width - 60
                        height: pageContent.height + 60
                        radius: 12
                        // A PDF is paper in either scheme; the other formats are text on the content page.
                        readonly property bool paper: view.viewModel.settings.format === "PDF"
                        color: paper ? Theme.paper : Theme.content
                        palette.text: paper ? Theme.paperText : view.palette.text
                        palette.windowText: paper ? Theme.paperText : view.palette.windowText
                        palette.placeholderText: paper ? Theme.paperSecondaryText : view.palette.placeholderText

                        Item {
                            id: pageContent
                            x: 30
                            y: 30
                            width: parent.width - 60
                            height: preview.item ? preview.height : plainText.implicitHeight

                            Label {
                                id: plainText
                                objectName: "export-preview-text"
                                visible: !preview.item
                                width: parent.width
                                text: visible ? view.viewModel.preview.plainText : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                            }
                            Loader {
                                id: preview
                                objectName: "export-preview"
                                width: parent.width
                                height: item ? item.implicitHeight : 0

                                function reload() {
                                    setSource(view.viewModel.previewUrl, view.viewModel.previewProperties)
                                }
                                Component.onCompleted: reload()
                                Connections {
                                    target: view.viewModel
                                    function onFormatChanged() { preview.reload() }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: view.palette.mid }

            ExportSettingsColumn {
                id: settingsColumn
                Layout.preferredWidth: Math.round(220 * Theme.textScale)
                Layout.maximumWidth: Math.round(220 * Theme.textScale)
                Layout.fillHeight: true
                Layout.margins: 16
                settings: view.viewModel.settings
                errorText: view.viewModel.exportError
                noticeText: view.viewModel.savedText

                AppButton {
                    objectName: "export-copy"
                    Layout.fillWidth: true
                    text: "Copy"
                    icon.source: "../icons/copy.svg"
                    highlighted: true
                    enabled: view.viewModel.canCopy
                    onClicked: view.viewModel.copyToPasteboard()
                }
                AppButton {
                    objectName: "export-save"
                    Layout.fillWidth: true
                    text: "Export"
                    icon.source: "../icons/export.svg"
                    onClicked: {
                        saveDialog.currentFolder = view.viewModel.saveFolder
                        saveDialog.selectedFile = view.viewModel.proposedFile
                        saveDialog.open()
                    }
                }
            }
        }
    }

    SaveFileDialog {
        id: saveDialog
        objectName: "export-save-dialog"
        parentWindow: view.Window.window
        title: view.viewModel.saveTitle
        // The sheet asks before replacing a file, also for a typed path the dialog never saw as taken.
        options: FileDialog.DontConfirmOverwrite
        acceptLabel: "Export"
        nameFilters: view.viewModel.saveNameFilters
        defaultSuffix: view.viewModel.saveSuffix
        onAccepted: view.viewModel.exportToFile(selectedFile, currentFolder)
    }

    ReplaceFileDialog {
        namePrefix: "export-"
        question: view.viewModel.replaceQuestion
    }
}
