import QtQuick
import QtQuick.Controls

// The floating meeting-recorder panel; its recording controls come with the recorders.
Window {
    id: panel
    objectName: "meeting-recorder-widget"
    title: "Meeting Recorder"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    Pane {
        id: content
        objectName: "meeting-recording-view"
        anchors.fill: parent
        padding: 16

        property string meetingAppName: ""

        Column {
            spacing: 10
            Label {
                text: "Meeting Recorder"
                font.weight: Font.DemiBold
            }
            Label {
                text: "Meeting recording is not available in this version."
                color: palette.placeholderText
            }
            Button {
                objectName: "meeting-recorder-close"
                text: "Close"
                onClicked: panel.close()
            }
        }
    }
}
