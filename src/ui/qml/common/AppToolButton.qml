import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Symbols.js" as Symbols
import "Accessibility.js" as Accessibility

// The application's icon-only button, or a toolbar's with its text beside: `symbol` is drawn in the text colour,
// or in the destructive colour when `kind` is "destructive" (it deletes something); a disabled button is greyed.
ToolButton {
    id: control

    property string symbol
    property string kind: "normal"
    readonly property color symbolColor: !enabled ? Theme.disabledText
        : kind === "destructive" ? Theme.destructive
        : Theme.colors.buttonText

    // The text, drawn or not, names the button for a screen reader; else the tooltip does.
    Accessible.name: text.length > 0 ? text : ToolTip.text
    Accessible.description: ToolTip.text !== Accessible.name ? ToolTip.text : ""
    Accessible.onPressAction: Accessibility.press(control)
    // Qt 6.4 publishes a disabled control as enabled and focusable; saying it cannot take the focus at
    // least tells the bus what Tab does, which skips it.
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled

    display: AbstractButton.IconOnly
    icon.source: Symbols.source(symbol)
    icon.color: symbolColor

    FocusRing { shown: control.visualFocus }
}
