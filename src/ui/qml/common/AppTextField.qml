import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// The application's one-line text field: a rounded field outlined in the focus colour while it has focus,
// greyed when disabled.
TextField {
    id: control

    // A field says what it is for by its placeholder until a view names it.
    Accessible.name: Accessibility.rowTitle(control) || placeholderText

    padding: 6
    leftPadding: 8
    rightPadding: 8
    color: enabled ? Theme.colors.text : Theme.disabledText
    placeholderTextColor: enabled ? Theme.colors.placeholderText : Theme.disabledText
    selectionColor: Theme.accent
    selectedTextColor: Theme.onAccent

    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 28
        radius: 6
        color: control.enabled ? Theme.colors.base : Theme.disabledFill
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.focusRing : control.enabled ? Theme.controlBorder : Theme.disabledFill
    }
}
