import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Records the chosen application's sound, optionally with a microphone as a second track; the file
// goes to transcription with "Start Transcribe". Closing asks first while a recording runs or a
// finished one was not handed over.
Pane {
    id: sheet
    objectName: "app-recording-status-sheet"

    required property QtObject viewModel
    readonly property string title: "App Audio Recording"
    readonly property bool handlesEscape: true
    // Wider as the desktop's text grows, so the title and the rows under it keep to one line.
    implicitWidth: Math.round(540 * (1 + (Theme.textScale - 1) / 2))
    // Tall enough for everything, the meter included, whether or not a recording runs.
    implicitHeight: Math.max(580, content.implicitHeight + topPadding + bottomPadding)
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
                objectName: "app-recording-title"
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
                text: "Record high-quality audio, with optional microphone input."
                font.pixelSize: Math.round(14 * Theme.textScale)
                color: palette.placeholderText
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                AppCheckBox {
                    objectName: "app-recording-use-mic"
                    text: "Microphone"
                    enabled: !sheet.viewModel.isRecording
                    checked: sheet.viewModel.useMic
                    onToggled: sheet.viewModel.useMic = checked
                }
                AppComboBox {
                    objectName: "app-recording-mic-picker"
                    Accessible.name: "Microphone"
                    enabled: sheet.viewModel.useMic && !sheet.viewModel.isRecording
                    model: sheet.viewModel.micList
                    textRole: "name"
                    valueRole: "id"
                    // The entries fill in after the first look-up, and a new list moves the box to its
                    // first entry once the count is told, so the choice is looked up again after both.
                    currentIndex: { model; count; return indexOfValue(sheet.viewModel.selectedMicID) }
                    onActivated: sheet.viewModel.selectedMicID = currentValue
                }
            }
            RowLayout {
                objectName: "app-recording-app-row"
                visible: sheet.viewModel.hasApp
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                spacing: 12
                Image {
                    visible: sheet.viewModel.appIcon.toString() !== ""
                    source: sheet.viewModel.appIcon
                    sourceSize: Qt.size(100, 100)
                    Layout.preferredWidth: 50
                    Layout.preferredHeight: 50
                    fillMode: Image.PreserveAspectFit
                }
                Label {
                    textFormat: Text.PlainText
                    text: sheet.viewModel.appName
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.maximumWidth: 360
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
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            Label {
                objectName: "recording-status"
                Layout.alignment: Qt.AlignHCenter
                text: sheet.viewModel.statusText
                font.bold: true
                color: sheet.viewModel.isRecording ? Theme.recording : palette.placeholderText
            }
            Label {
                objectName: "app-recording-error"
                visible: text !== ""
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 480
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.viewModel.errorMessage
                color: Theme.destructive
            }
        }
        AppButton {
            objectName: "recording-transcribe"
            visible: sheet.viewModel.hasStopped && sheet.viewModel.canTranscribe
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            text: "Start Transcribe"
            highlighted: true
            onClicked: sheet.viewModel.startTranscribe()
        }
        RowLayout {
            visible: !sheet.viewModel.hasStopped && !sheet.viewModel.isFinishing
            Layout.alignment: Qt.AlignHCenter
            spacing: 30
            RecordButton {
                objectName: "recording-record"
                kind: sheet.viewModel.isRecording ? "stop" : "record"
                caption: sheet.viewModel.isRecording ? "Stop" : "Record"
                onClicked: sheet.viewModel.recordOrStop()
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
        }
        Item { Layout.fillHeight: true }
        RecordingInfoRow { opacity: sheet.viewModel.isRecording ? 1 : 0 }
    }

    CancelRecordingDialog { sheetVM: sheet.viewModel }
    MicAccessAlert { sheetVM: sheet.viewModel }
}
