import QtQuick
import QtQuick.Controls

// A progress bar drawn as a thin track that fills; empty, it still reads as progress, not as a text field.
ProgressBar {
    id: bar
    Accessible.name: "Progress"
    // Qt 6.4 publishes a progress bar with no value, so the amount goes into its description.
    Accessible.description: indeterminate ? "In progress" : Math.round(position * 100) + " percent"
    implicitHeight: 6
    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 6
        radius: 3
        color: Qt.rgba(bar.palette.mid.r, bar.palette.mid.g, bar.palette.mid.b, 0.45)
    }
    contentItem: Item {
        implicitWidth: 120
        implicitHeight: 6
        Rectangle {
            width: bar.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: bar.palette.highlight
        }
    }
}
