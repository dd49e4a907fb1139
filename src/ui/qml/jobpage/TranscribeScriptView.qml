import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols

// The transcript pane: the header with the model and language pickers, the actions of the job's status
// and the more-options menu; the progress or error line; the transcript, beside the chat pane when open.
Item {
    id: root
    required property QtObject pageVM
    readonly property QtObject panel: pageVM.panel
    readonly property QtObject jobVM: pageVM.jobVM

    // The parts F6 moves between: the header, the transcript, and the chat while open.
    readonly property var regions: [header, transcript, chatPane]

    implicitWidth: 700
    implicitHeight: 600
    Component.onCompleted: panel.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: header
            objectName: "transcript-header"
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 8

            AppButton {
                id: modelButton
                objectName: "model-menu"
                enabled: root.panel.pickersEnabled
                text: root.panel.modelLabel
                contentItem: Label {
                    text: modelButton.text
                    horizontalAlignment: Text.AlignHCenter
                    color: !modelButton.enabled || root.panel.hasSelectedModel ? modelButton.textColor : Theme.secondaryText
                }
                onClicked: modelMenu.popup(modelButton, 0, modelButton.height)
                FittingMenu {
                    id: modelMenu
                    objectName: "model-menu-list"
                    Instantiator {
                        model: root.panel.modelMenuEntries
                        delegate: MenuItem {
                            required property var modelData
                            objectName: modelData.kind === "row" ? "model-row-" + modelData.text : ""
                            height: modelData.kind === "divider" ? 9 : implicitHeight
                            text: modelData.kind === "divider" ? "" : modelData.text
                            font.bold: modelData.kind === "header"
                            enabled: modelData.kind === "row" && modelData.enabled
                            arrow: Item {
                                visible: modelData.kind === "row"
                                x: parent.width - width - 10
                                anchors.verticalCenter: parent.verticalCenter
                                implicitWidth: rowState.visible ? rowState.implicitWidth : rowMark.implicitWidth
                                implicitHeight: Math.max(rowState.implicitHeight, rowMark.implicitHeight)
                                Label {
                                    id: rowState
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: text !== ""
                                    text: modelData.isDownloaded ? ""
                                        : modelData.unavailable ? "Unavailable"
                                        : (modelData.platform ? "Not Available" : "")
                                    color: Theme.secondaryText
                                }
                                StatusMark {
                                    id: rowMark
                                    objectName: "model-row-mark"
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: !rowState.visible
                                    name: modelData.isDownloaded ? "checkmark" : "arrow.down.circle"
                                    label: modelData.isDownloaded ? "Downloaded" : "Not downloaded"
                                    color: modelData.isDownloaded ? Theme.success : Theme.secondaryText
                                }
                            }
                            ToolTip.visible: hovered && modelData.kind === "row" && !!modelData.unavailable
                            ToolTip.text: modelData.unavailable || ""
                            onTriggered: root.panel.chooseModel(modelData.section, modelData.row)
                        }
                        onObjectAdded: (index, object) => modelMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => modelMenu.removeItem(object)
                    }
                }
            }
            AppComboBox {
                objectName: "language-picker"
                Accessible.name: "Language"
                Layout.rightMargin: 10
                enabled: root.panel.pickersEnabled
                model: root.panel.languageLabels
                currentIndex: root.panel.languageIndex
                // Tab reaches it; a click leaves the keyboard where it was.
                focusPolicy: enabled ? Qt.TabFocus : Qt.NoFocus
                onActivated: (index) => root.panel.chooseLanguage(index)
            }
            AppButton {
                objectName: "cancel-button"
                visible: root.panel.showCancel
                icon.source: Symbols.source("xmark.circle")
                text: "Cancel"
                kind: "destructive"
                onClicked: root.panel.cancel()
            }
            AppButton {
                objectName: "restart-button"
                visible: root.panel.showFinishedActions
                enabled: root.panel.canStart
                icon.source: Symbols.source("arrow.clockwise")
                text: "Restart"
                onClicked: root.panel.restart()
            }
            AppButton {
                objectName: "copy-button"
                visible: root.panel.showFinishedActions
                enabled: root.panel.hasSelectedModel
                text: "Copy"
                onClicked: root.panel.copyTranscription()
            }
            AppButton {
                objectName: "reflow-button"
                visible: root.panel.showFinishedActions
                enabled: root.panel.hasSelectedModel
                icon.source: Symbols.source("shuffle")
                text: "Reflow"
                onClicked: reflowSheet.open()
            }
            AppButton {
                objectName: "start-button"
                visible: root.panel.showStart
                enabled: root.panel.canStart
                icon.source: Symbols.source("play.fill")
                text: "Start"
                onClicked: root.panel.start()
            }
            AppToolButton {
                id: moreButton
                objectName: "more-options"
                enabled: root.panel.pickersEnabled
                symbol: "ellipsis"
                ToolTip.visible: hovered
                ToolTip.text: "More options"
                onClicked: moreMenu.popup(moreButton, 0, moreButton.height)
                FittingMenu {
                    id: moreMenu
                    width: 300
                    MenuItem {
                        objectName: "reveal-source"
                        visible: root.panel.hasUrl
                        height: visible ? implicitHeight : 0
                        text: root.panel.revealTitle
                        onTriggered: root.panel.revealSourceFile()
                    }
                    MenuItem {
                        objectName: "delete-source"
                        visible: root.panel.hasUrl
                        height: visible ? implicitHeight : 0
                        text: "Delete source file"
                        onTriggered: deleteSourceDialog.open()
                    }
                    MenuItem {
                        objectName: "open-web-link"
                        visible: root.panel.hasSourceUrl
                        height: visible ? implicitHeight : 0
                        text: "Open web link"
                        onTriggered: root.panel.openWebLink()
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "delete-job"
                        text: "Delete"
                        palette.text: Theme.destructive
                        onTriggered: deleteJobDialog.open()
                    }
                }
            }
            Label {
                objectName: "queue-notice"
                visible: root.panel.showQueueNotice
                text: "Waiting in queue..."
                font.pixelSize: Math.round(11 * Theme.textScale)
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
            AppToolButton {
                objectName: "chat-toggle"
                symbol: "sparkles"
                focusPolicy: Qt.TabFocus
                ToolTip.visible: hovered
                ToolTip.text: "Open the AI chat view"
                onClicked: root.pageVM.toggleChat()
            }
            AppToolButton {
                objectName: "scroll-back"
                symbol: "dot.scope"
                focusPolicy: enabled ? Qt.TabFocus : Qt.NoFocus
                enabled: root.panel.scrollBackEnabled
                ToolTip.visible: hovered
                ToolTip.text: "Scroll back to current segment"
                onClicked: root.panel.scrollBack()
            }
        }

        RowLayout {
            objectName: "progress-row"
            visible: root.panel.showProgressRow
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 8
            ProgressLine {
                Layout.maximumWidth: 300
                Layout.fillWidth: true
                from: 0
                to: 1
                value: root.panel.statusProgress
            }
            Label {
                objectName: "status-text"
                text: root.panel.statusText
                textFormat: Text.PlainText
                font.pixelSize: Math.round(11 * Theme.textScale)
                color: Theme.secondaryText
            }
            AppToolButton {
                objectName: "first-load-info"
                Accessible.name: "Show Info"
                visible: root.panel.showInfoButton
                symbol: "info.circle"
                flat: true
                onClicked: root.panel.showFirstLoadInfo()
            }
        }
        Label {
            objectName: "device-line"
            visible: text !== ""
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 8
            Layout.fillWidth: true
            text: root.panel.deviceText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(11 * Theme.textScale)
            color: Theme.secondaryText
        }
        Label {
            objectName: "error-line"
            visible: root.panel.showErrorLine
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 8
            Layout.fillWidth: true
            text: root.panel.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.destructive
        }

        SplitView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal

            Loader {
                id: transcript
                objectName: "transcript-area"
                SplitView.fillWidth: true
                SplitView.minimumWidth: 300
                source: root.pageVM.viewUrl(root.panel.transcriptViewName)
                onLoaded: {
                    for (const name of ["pageVM", "jobVM", "job"])
                        if (name in item)
                            item[name] = name === "pageVM" ? root.pageVM : (name === "jobVM" ? root.jobVM : root.pageVM.job)
                }
            }
            Loader {
                id: chatPane
                objectName: "chat-pane"
                active: root.jobVM.showAIChatView
                visible: active
                SplitView.minimumWidth: 300
                SplitView.preferredWidth: 360
                sourceComponent: TranscribeAIChatView { chatVM: root.pageVM.makeChatPane() }
            }
        }
    }

    Dialog {
        id: deleteSourceDialog
        objectName: "delete-source-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Delete Source File?"
        Label { text: "Are you sure you want to delete the source file? This action cannot be undone." }
        footer: DialogButtonBox {
            AppButton {
                objectName: "confirm-delete-source"
                text: "Delete"
                kind: "destructive"
                onClicked: { root.panel.deleteSource(); deleteSourceDialog.close() }
            }
            AppButton { text: "Cancel"; onClicked: deleteSourceDialog.close() }
        }
    }

    JobDeleteDialog {
        id: deleteJobDialog
        namePrefix: "page-"
        onDeleteChosen: (deleteFiles) => { deleteJobDialog.close(); root.panel.deleteThisJob(deleteFiles) }
        onCancelled: deleteJobDialog.close()
    }

    ThemedPopup {
        id: reflowSheet
        objectName: "reflow-sheet"
        title: "Subtitle Reflow Settings"
        parent: Overlay.overlay
        anchors.centerIn: parent
        Loader {
            id: reflowLoader
            active: reflowSheet.opened
            source: active ? root.pageVM.viewUrl("ReflowSettingsSheet") : ""
            onLoaded: {
                item.jobVM = root.pageVM.jobVM
                item.forceActiveFocus()
            }
        }
        Connections {
            target: reflowLoader.item
            ignoreUnknownSignals: true
            function onCloseRequested() { reflowSheet.close() }
        }
    }
}
