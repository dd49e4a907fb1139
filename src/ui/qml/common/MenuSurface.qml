import QtQuick
import Scrivora.Ui 1.0

// What a menu or a popped-up list is drawn on: a rounded, raised surface with an edge against the page
// and a soft shadow below it.
Item {
    implicitWidth: 200
    implicitHeight: 40

    Repeater {
        model: 3
        Rectangle {
            required property int index
            x: -index
            y: 2 - index
            width: parent.width + 2 * index
            height: parent.height + 2 * index
            radius: 8 + index
            color: Qt.alpha(Theme.shadow, 0.1 - 0.03 * index)
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.raised
        border.color: Theme.edge
    }
}
