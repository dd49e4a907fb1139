import QtQuick
import QtQuick.Layouts
import Scrivora.Ui 1.0

// The line between two settings rows.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Theme.separator
}
