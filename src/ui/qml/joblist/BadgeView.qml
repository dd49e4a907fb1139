import QtQuick
import Scrivora.Ui 1.0

// A status in its colour, on a light fill of the same colour.
Rectangle {
    property string text
    property color tint

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: Theme.badgeFill(tint)

    Text {
        id: label
        anchors.centerIn: parent
        text: parent.text
        color: parent.tint
        font.pixelSize: Math.round(10 * Theme.textScale)
        font.bold: true
    }
}
