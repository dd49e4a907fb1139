import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// The application's one-line text field: a rounded field outlined in the focus colour while it has focus,
// greyed when disabled.
TextField {
    id: control

    // What the field is for: its placeholder until a view names it.
    property string label: Accessibility.rowTitle(control) || placeholderText
    Accessible.name: label
    // Qt publishes no name for a password field, lest the name give the secret away, so it says what it
    // is for in its description, which screen readers speak too.
    Accessible.description: echoMode === TextInput.Normal ? "" : label
    // Tab skips a disabled field; Qt 6.4 marks every text field focusable on the accessibility bus
    // whatever it says here, so TextFieldAccessible tells the bus a disabled one is disabled and unfocusable.
    activeFocusOnTab: enabled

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
