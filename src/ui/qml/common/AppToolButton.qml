import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Symbols.js" as Symbols

// The application's icon-only button: `symbol` is drawn in the text colour, or in the destructive colour
// when `kind` is "destructive" (it deletes something); a disabled button of either kind is greyed.
ToolButton {
    id: control

    property string symbol
    property string kind: "normal"
    readonly property color symbolColor: !enabled ? Theme.disabledText
        : kind === "destructive" ? Theme.destructive
        : Theme.colors.buttonText

    display: AbstractButton.IconOnly
    icon.source: Symbols.source(symbol)
    icon.color: symbolColor

    FocusRing { shown: control.visualFocus }
}
