import QtQuick
import QtQuick.Controls
import "../common"

// The round close button at the top right of a recording sheet.
ToolButton {
    objectName: "recording-sheet-close"
    Accessible.name: "Close"
    contentItem: SymbolIcon { name: "xmark.circle.fill"; size: 22; color: palette.placeholderText }
    background: null
}
