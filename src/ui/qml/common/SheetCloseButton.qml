import QtQuick
import QtQuick.Controls

// The borderless close button at the top right of a sheet: the filled cross in the secondary colour.
ToolButton {
    property alias size: symbol.size

    Accessible.name: "Close"
    contentItem: SymbolIcon { id: symbol; name: "xmark.circle.fill"; size: 22; color: palette.placeholderText }
    background: null

    FocusRing { shown: parent.visualFocus }
}
