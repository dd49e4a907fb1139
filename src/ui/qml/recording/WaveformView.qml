import QtQuick
import Scrivora.Ui 1.0

// Bars of the newest sound levels standing against the trailing edge, each centred vertically. The
// bars stay; only their heights follow the levels.
Item {
    id: view
    property QtObject sheetVM
    // The newest level from 0 to 1, published so a screen reader can tell that the sound is heard.
    readonly property real value: {
        if (!sheetVM)
            return 0
        sheetVM.levelCount
        const bars = sheetVM.barCount(width)
        return bars > 0 && height > 0 ? sheetVM.barHeight(bars - 1, width, height) / height : 0
    }

    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Sound level"
    // Qt 6.4 publishes a progress bar with no value, so the level goes into its description.
    Accessible.description: Math.round(value * 100) + " percent"

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Repeater {
            model: { view.sheetVM.levelCount; return view.sheetVM.barCount(view.width) }
            delegate: Rectangle {
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                width: 5
                height: { view.sheetVM.levelCount; return view.sheetVM.barHeight(index, view.width, view.height) }
                radius: 2.5
                gradient: Gradient {
                    GradientStop { position: 0; color: view.palette.highlight }
                    GradientStop { position: 1; color: Qt.darker(view.palette.highlight, 1.4) }
                }
            }
        }
    }
}
