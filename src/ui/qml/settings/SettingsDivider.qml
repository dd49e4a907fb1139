import QtQuick
import QtQuick.Layouts

// The line between two settings rows.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
}
