import QtQuick
import QtQuick.Controls
import "Symbols.js" as Symbols
import "Accessibility.js" as Accessibility

// The close button at the end of a sheet's header row: the cross on a flat round button.
RoundButton {
    id: control
    flat: true
    Accessible.name: "Close"
    Accessible.onPressAction: Accessibility.press(control)
    icon.source: Symbols.source("xmark")
    icon.color: palette.buttonText
}
