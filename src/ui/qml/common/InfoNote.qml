import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A line of advice led by the information symbol; the text wraps beside the symbol.
RowLayout {
    property alias text: label.text
    property alias color: label.color

    spacing: 6

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: "info.circle"
        size: 14
        color: label.color
    }
    Label {
        id: label
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: palette.placeholderText
    }
}
