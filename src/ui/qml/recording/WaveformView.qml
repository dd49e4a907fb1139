import QtQuick
import Scrivora.Ui 1.0

// Bars of the newest sound levels standing against the trailing edge, each centred vertically. The
// bars stay; only their heights follow the levels.
Item {
    id: view
    property QtObject sheetVM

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
