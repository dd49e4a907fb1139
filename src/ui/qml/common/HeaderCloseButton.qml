import QtQuick
import QtQuick.Controls
import "Symbols.js" as Symbols

// The close button at the end of a sheet's header row: the cross on a flat round button.
RoundButton {
    flat: true
    Accessible.name: "Close"
    icon.source: Symbols.source("xmark")
    icon.color: palette.buttonText
}
