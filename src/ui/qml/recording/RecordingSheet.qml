import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Records the microphone chosen in the picker; the file goes to transcription with "Start Transcribe".
// Closing asks first while a recording runs or a finished one was not handed over.
Pane {
    id: sheet
    objectName: "recording-sheet"

    required property QtObject viewModel
    readonly property string title: "Audio Recording"
    // Escape is the close button's, which may ask first.
    readonly property bool handlesEscape: true
    // Wider as the desktop's text grows, so the title and the rows under it keep to one line.
    implicitWidth: Math.round(540 * (1 + (Theme.textScale - 1) / 2))
    // Tall enough for everything, the meter included, whether or not a recording runs.
    implicitHeight: Math.max(540, content.implicitHeight + topPadding + bottomPadding)
    padding: 20
    focus: true
    Keys.onEscapePressed: viewModel.close()

    // In the corner beside the title rather than on a line of its own, and first in the Tab chain.
    SheetCloseButton {
        objectName: "recording-sheet-close"
        anchors.top: parent.top
        anchors.right: parent.right
        z: 1
        onClicked: sheet.viewModel.close()
    }
    ColumnLayout {
        id: content
        anchors.fill: parent
        // Close enough together that at the largest desktop text the sheet fits the default window.
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: sheet.title
                font.pixelSize: Math.round(32 * Theme.textScale)
                font.bold: true
            }
            // Filling the column lets the column fill the sheet, so a short subtitle stays centred too.
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.viewModel.subtitle
                font.pixelSize: Math.round(14 * Theme.textScale)
                color: palette.placeholderText
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Label { text: "Microphone" }
                AppComboBox {
                    objectName: "recording-mic-picker"
                    Accessible.name: "Microphone"
                    Layout.preferredWidth: 300
                    enabled: !sheet.viewModel.isRecording
                    model: sheet.viewModel.micList
                    textRole: "name"
                    valueRole: "id"
                    // The entries fill in after the first look-up, and a new list moves the box to its
                    // first entry once the count is told, so the choice is looked up again after both.
                    currentIndex: { model; count; return indexOfValue(sheet.viewModel.selectedMicID) }
                    onActivated: sheet.viewModel.selectedMicID = currentValue
                }
            }
        }
        RecordingTimerBlock { sheetVM: sheet.viewModel }
        Loader {
            Layout.fillWidth: true
            active: sheet.viewModel.liveTranscript !== null
            visible: active
            sourceComponent: LiveTranscriptPanel {
                live: sheet.viewModel.liveTranscript
                recording: sheet.viewModel.isRecording
            }
        }
        Label {
            objectName: "recording-status"
            Layout.alignment: Qt.AlignHCenter
            text: sheet.viewModel.statusText
            font.bold: true
            color: sheet.viewModel.isRecording ? Theme.recording : palette.placeholderText
        }
        Label {
            objectName: "recording-error"
            visible: text !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 480
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.viewModel.errorMessage
            color: Theme.destructive
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 30
            RecordButton {
                objectName: "recording-stop"
                visible: sheet.viewModel.isRecording
                kind: "stop"; caption: "Stop"
                onClicked: sheet.viewModel.stop()
            }
            RecordButton {
                objectName: "recording-pause"
                visible: sheet.viewModel.isRecording
                kind: sheet.viewModel.isPaused ? "resume" : "pause"
                caption: sheet.viewModel.isPaused ? "Resume" : "Pause"
                onClicked: sheet.viewModel.togglePause()
            }
            RecordButton {
                objectName: "recording-hide"
                visible: sheet.viewModel.isRecording
                kind: "hide"; caption: "Hide"
                onClicked: sheet.viewModel.hide()
            }
            AppButton {
                objectName: "recording-transcribe"
                visible: !sheet.viewModel.isRecording && sheet.viewModel.canTranscribe
                Layout.topMargin: 10
                text: "Start Transcribe"
                highlighted: true
                onClicked: sheet.viewModel.startTranscribe()
            }
            RecordButton {
                objectName: "recording-record"
                visible: !sheet.viewModel.isRecording && !sheet.viewModel.isFinishing && !sheet.viewModel.canTranscribe
                kind: "record"; caption: "Record"
                onClicked: sheet.viewModel.record()
            }
        }
        Item { Layout.fillHeight: true }
        RecordingInfoRow { opacity: sheet.viewModel.isRecording ? 1 : 0 }
    }

    CancelRecordingDialog { sheetVM: sheet.viewModel }
    MicAccessAlert { sheetVM: sheet.viewModel }
}
