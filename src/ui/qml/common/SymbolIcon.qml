import QtQuick
import QtQuick.Controls.impl
import "Symbols.js" as Symbols

// A symbol named as in the catalogue, drawn in `color` from the bundled symbolic icon set.
Item {
    id: symbol
    property string name
    property real size: 16
    property color color: palette.windowText

    implicitWidth: size
    implicitHeight: size

    IconImage {
        anchors.centerIn: parent
        source: Symbols.source(symbol.name)
        sourceSize: Qt.size(symbol.size, symbol.size)
        color: symbol.color
    }
}
