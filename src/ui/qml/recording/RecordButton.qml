import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0

// A round control of the recording sheets with its caption: "record", "stop" (the large faces),
// "pause", "resume" and "hide".
AbstractButton {
    id: button
    property string kind: "record"
    property string caption
    readonly property bool large: kind === "record" || kind === "stop"
    readonly property real face: large ? 70 : 50
    // The face's colour at its top; it darkens downwards.
    readonly property color faceColor: kind === "stop" ? Theme.recording : kind === "record" ? Theme.accent : Theme.secondaryText

    implicitWidth: Math.max(face, captionLabel.implicitWidth)
    implicitHeight: face + 8 + captionLabel.implicitHeight
    hoverEnabled: true
    Accessible.name: caption

    contentItem: Item {
        Rectangle {
            id: circle
            width: button.face
            height: button.face
            radius: width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: button.pressed ? 0.75 : 1
            border.width: button.large ? 0 : 1
            border.color: Theme.separator
            gradient: Gradient {
                GradientStop { position: 0; color: button.faceColor }
                GradientStop { position: 1; color: Qt.darker(button.faceColor, 1.3) }
            }

            // A microphone: head, cradle and stand.
            Item {
                visible: button.kind === "record"
                anchors.fill: parent
                Rectangle { id: head; width: circle.width * 0.2; height: circle.height * 0.34; radius: width / 2; color: Theme.onAccent; x: (circle.width - width) / 2; y: circle.height * 0.2 }
                Rectangle { width: circle.width * 0.32; height: circle.height * 0.2; radius: width / 2; color: "transparent"; border.color: Theme.onAccent; border.width: 2; x: (circle.width - width) / 2; y: head.y + head.height - height + 1 }
                Rectangle { width: 2; height: circle.height * 0.1; color: Theme.onAccent; x: (circle.width - width) / 2; y: head.y + head.height + 1 }
                Rectangle { width: circle.width * 0.2; height: 2; color: Theme.onAccent; x: (circle.width - width) / 2; y: head.y + head.height + circle.height * 0.1 }
            }
            Rectangle {
                visible: button.kind === "stop"
                width: circle.width * 0.34; height: width; radius: 4; color: Theme.onAccent
                anchors.centerIn: parent
            }
            Row {
                visible: button.kind === "pause"
                anchors.centerIn: parent
                spacing: circle.width * 0.1
                Repeater { model: 2; Rectangle { width: circle.width * 0.1; height: circle.height * 0.36; radius: 2; color: Theme.onAccent } }
            }
            Text {
                visible: button.kind === "resume"
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                text: "\u25B6"
                color: Theme.onAccent
                font.pixelSize: circle.height * 0.4
            }
            Rectangle {
                visible: button.kind === "hide"
                width: circle.width * 0.42; height: circle.height * 0.08; radius: height / 2; color: Theme.onAccent
                anchors.centerIn: parent
            }
        }
        Label {
            id: captionLabel
            anchors.top: circle.bottom
            anchors.topMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            text: button.caption
            font.bold: button.large
            font.pixelSize: Math.round((button.large ? 14 : 12) * Theme.textScale)
        }
    }
}
