import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The floating card shown when a call is found: "Record" records the meeting application, "Ignore"
// closes. It stays above other windows, has no title bar and is moved by dragging its background.
ThemedWindow {
    id: panel
    objectName: "meeting-recorder-widget"
    title: "Meeting Recorder"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    // As wide whichever application's name the title gains once the check answers.
    width: Math.round(260 * Theme.textScale)
    height: card.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    onVisibleChanged: if (visible) meetingRecordingVM.detectMeetingApp()

    Connections {
        target: meetingRecordingVM
        function onCloseRequested() { panel.close() }
    }

    Pane {
        id: card
        objectName: "meeting-recording-view"
        anchors.fill: parent
        padding: 16
        background: Rectangle {
            radius: 12
            color: card.palette.window
            border.color: Theme.separator
        }

        DragHandler {
            target: null
            onActiveChanged: if (active) panel.startSystemMove()
        }

        ColumnLayout {
            id: content
            anchors.fill: parent
            spacing: 12
            Label {
                objectName: "meeting-recorder-title"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: meetingRecordingVM.title
                font.bold: true
                font.pixelSize: Math.round(14 * Theme.textScale)
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                AppButton {
                    id: recordButton
                    objectName: "meeting-recorder-record"
                    text: "Record"
                    onClicked: meetingRecordingVM.record()
                    contentItem: RowLayout {
                        spacing: 6
                        Rectangle { width: 12; height: 12; radius: 6; color: Theme.recording }
                        Label { text: recordButton.text }
                    }
                }
                AppButton {
                    id: ignoreButton
                    objectName: "meeting-recorder-ignore"
                    text: "Ignore"
                    onClicked: meetingRecordingVM.ignore()
                    contentItem: RowLayout {
                        spacing: 6
                        SymbolIcon { name: "xmark.circle"; size: 14 }
                        Label { text: ignoreButton.text }
                    }
                }
            }
        }
    }
}
