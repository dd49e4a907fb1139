import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// The application's check box: an accent box with a tick when checked, an outlined box when not, both
// paler when disabled.
CheckBox {
    id: control

    Accessible.name: text || Accessibility.rowTitle(control) || ToolTip.text
    Accessible.onPressAction: Accessibility.press(control)
    Accessible.onToggleAction: Accessibility.press(control)
    // Qt 6.4 publishes a disabled control as enabled and focusable; saying it cannot take the focus at
    // least tells the bus what Tab does, which skips it.
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled

    spacing: 6
    padding: 2

    indicator: Rectangle {
        objectName: control.objectName + "-box"
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 4
        color: control.checked ? (control.enabled ? Theme.accent : Theme.disabledAccent)
                               : (control.enabled ? Theme.controlFill : Theme.disabledFill)
        border.width: control.checked ? 0 : 1
        border.color: control.enabled ? Theme.controlBorder : Theme.disabledText

        SymbolIcon {
            anchors.centerIn: parent
            size: 12
            name: "checkmark"
            color: Theme.onAccent
            visible: control.checked
        }
        FocusRing { shown: control.visualFocus }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? Theme.colors.windowText : Theme.disabledText
        verticalAlignment: Text.AlignVCenter
    }
}
