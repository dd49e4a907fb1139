import QtQuick
import QtQuick.Controls
import "Accessibility.js" as Accessibility

// The borderless close button at the top right of a sheet: the filled cross in the secondary colour.
ToolButton {
    id: control
    property alias size: symbol.size

    Accessible.name: "Close"
    Accessible.onPressAction: Accessibility.press(control)
    contentItem: SymbolIcon { id: symbol; name: "xmark.circle.fill"; size: 22; color: palette.placeholderText }
    background: null

    FocusRing { shown: parent.visualFocus }
}
