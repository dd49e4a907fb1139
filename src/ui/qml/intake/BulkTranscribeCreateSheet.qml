import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols

// A bulk transcription: a folder or a list of files, one model and language, the export formats and
// where they go. `viewModel` is a BulkTranscribeCreateSheetVM made for this presentation.
Pane {
    id: sheet
    objectName: "bulk-sheet"

    required property QtObject viewModel
    readonly property string title: "Create Bulk Transcription"
    readonly property bool folderMode: viewModel.sourceType === "Folder"
    readonly property color secondary: Theme.secondaryText
    readonly property color softFill: Theme.subtleFill

    // Wider as the desktop's text grows, so its rows keep to the sheet.
    implicitWidth: Math.round(800 * (1 + (Theme.textScale - 1) / 2))
    // As tall as what it shows, up to a limit past which the source list scrolls.
    implicitHeight: Math.min(700, layout.implicitHeight)
    padding: 0

    ColumnLayout {
        id: layout
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Label { text: sheet.title; font.pixelSize: Math.round(22 * Theme.textScale); font.weight: Font.DemiBold }
            Item { Layout.fillWidth: true }
            HeaderCloseButton {
                objectName: "bulk-close"
                onClicked: mainWindowVM.closeBulkSheet()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 20

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 10
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "Model"; font.weight: Font.Medium }
                    AppButton {
                        objectName: "bulk-model-menu"
                        text: sheet.viewModel.modelLabel
                        labelColor: sheet.viewModel.modelLabel === "Select Model" ? sheet.secondary : sheet.palette.windowText
                        onClicked: modelMenu.popup()
                        FittingMenu {
                            id: modelMenu
                            Repeater {
                                model: sheet.viewModel.modelMenu
                                delegate: MenuItem {
                                    required property var modelData
                                    required property int index
                                    objectName: "bulk-model-" + index
                                    enabled: modelData.kind === "row" && modelData.enabled
                                    height: modelData.kind === "divider" ? 9 : implicitHeight
                                    font.bold: modelData.kind === "heading"
                                    contentItem: RowLayout {
                                        visible: modelData.kind !== "divider"
                                        Label { text: modelData.text; font.bold: modelData.kind === "heading" }
                                        Item { Layout.fillWidth: true }
                                        Label {
                                            visible: text !== ""
                                            text: modelData.kind !== "row" ? ""
                                                : modelData.unavailable !== "" ? "Unavailable"
                                                : modelData.mark === "Not Available" ? modelData.mark : ""
                                            color: Theme.secondaryText
                                        }
                                        StatusMark {
                                            visible: modelData.kind === "row" && modelData.unavailable === ""
                                                && modelData.mark !== "Not Available"
                                            name: modelData.downloaded ? "checkmark" : "arrow.down.circle"
                                            label: modelData.downloaded ? "Downloaded" : "Not downloaded"
                                            color: modelData.downloaded ? Theme.success : Theme.secondaryText
                                        }
                                    }
                                    ToolTip.visible: hovered && modelData.kind === "row" && modelData.unavailable !== ""
                                    ToolTip.text: modelData.unavailable
                                    onTriggered: sheet.viewModel.chooseMenuEntry(index)
                                }
                            }
                        }
                    }
                    Label { text: "Language"; font.weight: Font.Medium; Layout.leftMargin: 12 }
                    AppComboBox {
                        objectName: "bulk-language"
                        model: sheet.viewModel.languageLabels
                        currentIndex: sheet.viewModel.languageIndex
                        placeholderText: "Select Language"
                        onActivated: (index) => sheet.viewModel.languageIndex = index
                        implicitContentWidthPolicy: ComboBox.WidestText
                    }
                    Item { Layout.fillWidth: true }
                    SegmentedControl {
                        namePrefix: "bulk-source-"
                        options: sheet.viewModel.sourceTypes
                        value: sheet.viewModel.sourceType
                        onPicked: (value) => sheet.viewModel.sourceType = value
                    }
                    AppButton {
                        objectName: "bulk-select-source"
                        highlighted: true
                        icon.source: Symbols.source(sheet.folderMode ? "folder.badge.plus" : "plus.circle.fill")
                        text: (sheet.folderMode ? "Select Folder" : "Select Files")
                        onClicked: sheet.folderMode ? folderPicker.open() : filePicker.open()
                    }
                }
                RowLayout {
                    visible: sheet.folderMode
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    AppSwitch {
                        objectName: "bulk-auto-detect"
                        text: "Auto-detect and transcribe new files added to this folder"
                        checked: sheet.viewModel.autoDetectNewFiles
                        onToggled: sheet.viewModel.autoDetectNewFiles = checked
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: sourceList.implicitHeight
                contentWidth: availableWidth
                BulkSourceList {
                    id: sourceList
                    width: parent.width
                    viewModel: sheet.viewModel
                }
            }

            BulkExportOptions {
                Layout.fillWidth: true
                viewModel: sheet.viewModel
                onChooseLocation: locationPicker.open()
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: palette.mid }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Label {
                objectName: "bulk-create-reason"
                Layout.fillWidth: true
                text: sheet.viewModel.createBlockedReason
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignRight
            }
            AppButton {
                objectName: "bulk-create"
                Layout.minimumWidth: 200
                highlighted: true
                icon.source: Symbols.source("checkmark")
                text: "Create Bulk Transcription"
                enabled: sheet.viewModel.canCreateBulkTranscription
                onClicked: sheet.viewModel.createBulkTranscription()
            }
        }
    }

    DropArea {
        objectName: "bulk-drop-area"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => sheet.viewModel.isDropTarget = drag.hasUrls
        onExited: sheet.viewModel.isDropTarget = false
        onDropped: (drop) => {
            sheet.viewModel.isDropTarget = false
            if (sheet.viewModel.handleBulkDrop(drop.urls))
                drop.acceptProposedAction()
        }
    }

    Rectangle {
        objectName: "bulk-drop-overlay"
        anchors.fill: parent
        visible: sheet.viewModel.isDropTarget
        radius: 12
        color: Qt.rgba(sheet.palette.highlight.r, sheet.palette.highlight.g, sheet.palette.highlight.b, 0.1)
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 16
            SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "tray.and.arrow.down.fill"; size: 48; color: sheet.palette.highlight }
            Label { Layout.alignment: Qt.AlignHCenter; text: "Drop files or folder here"; font.pixelSize: Math.round(18 * Theme.textScale); font.weight: Font.DemiBold }
        }
    }

    Dialog {
        objectName: "bulk-folder-alert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Invalid Folder Selection"
        visible: sheet.viewModel.showFolderConflictAlert
        width: 420
        Label { width: parent.width; wrapMode: Text.Wrap; text: sheet.viewModel.folderConflictMessage }
        footer: DialogButtonBox {
            AppButton { objectName: "bulk-alert-ok"; text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onClosed: sheet.viewModel.dismissFolderConflictAlert()
    }

    // A model row that is not downloaded opens its settings page over this sheet.
    Connections {
        target: sheet.viewModel
        function onChanged() {
            if (sheet.viewModel.settingPanel.length === 0)
                return
            globalContextVM.initSettingsTabInSheet = sheet.viewModel.settingPanel
            globalContextVM.showSettingsSheetInSheet = true
            sheet.viewModel.closeSettingPanel()
        }
    }

    FolderPicker {
        id: folderPicker
        objectName: "bulk-source-folder-dialog"
        title: "Choose a folder of audio and video files"
        onAccepted: sheet.viewModel.handleSourceImport([selectedFolder])
    }
    MediaFilePicker {
        id: filePicker
        title: "Choose audio or video files"
        onPicked: (files) => sheet.viewModel.handleSourceImport(files)
    }
    FolderPicker {
        id: locationPicker
        objectName: "bulk-location-dialog"
        title: "Choose where to save the transcripts"
        onAccepted: sheet.viewModel.handleExportLocationImport([selectedFolder])
    }
}
