import QtQuick
import QtQuick.Controls

// A round control of the recording sheets with its caption: "record", "stop" (the large faces),
// "pause", "resume" and "hide".
AbstractButton {
    id: button
    property string kind: "record"
    property string caption
    readonly property bool large: kind === "record" || kind === "stop"
    readonly property real face: large ? 70 : 50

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
            border.color: Qt.rgba(0, 0, 0, 0.12)
            gradient: Gradient {
                GradientStop { position: 0; color: button.kind === "stop" ? "#ff3b30" : button.kind === "record" ? button.palette.highlight : "#9a9aa0" }
                GradientStop { position: 1; color: button.kind === "stop" ? "#ff6fa5" : button.kind === "record" ? "#1c4fd8" : "#6e6e75" }
            }

            // A microphone: head, cradle and stand.
            Item {
                visible: button.kind === "record"
                anchors.fill: parent
                Rectangle { id: head; width: circle.width * 0.2; height: circle.height * 0.34; radius: width / 2; color: "white"; x: (circle.width - width) / 2; y: circle.height * 0.2 }
                Rectangle { width: circle.width * 0.32; height: circle.height * 0.2; radius: width / 2; color: "transparent"; border.color: "white"; border.width: 2; x: (circle.width - width) / 2; y: head.y + head.height - height + 1 }
                Rectangle { width: 2; height: circle.height * 0.1; color: "white"; x: (circle.width - width) / 2; y: head.y + head.height + 1 }
                Rectangle { width: circle.width * 0.2; height: 2; color: "white"; x: (circle.width - width) / 2; y: head.y + head.height + circle.height * 0.1 }
            }
            Rectangle {
                visible: button.kind === "stop"
                width: circle.width * 0.34; height: width; radius: 4; color: "white"
                anchors.centerIn: parent
            }
            Row {
                visible: button.kind === "pause"
                anchors.centerIn: parent
                spacing: circle.width * 0.1
                Repeater { model: 2; Rectangle { width: circle.width * 0.1; height: circle.height * 0.36; radius: 2; color: "white" } }
            }
            Text {
                visible: button.kind === "resume"
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                text: "\u25B6"
                color: "white"
                font.pixelSize: circle.height * 0.4
            }
            Rectangle {
                visible: button.kind === "hide"
                width: circle.width * 0.42; height: circle.height * 0.08; radius: height / 2; color: "white"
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
            font.pixelSize: button.large ? 14 : 12
        }
    }
}
