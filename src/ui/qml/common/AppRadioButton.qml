import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// The application's radio button: an accent ring around a dot when selected, an outlined circle when
// not, both paler when disabled.
RadioButton {
    id: control

    Accessible.onPressAction: Accessibility.press(control)
    Accessible.onToggleAction: Accessibility.press(control)

    spacing: 6
    padding: 2

    indicator: Rectangle {
        objectName: control.objectName + "-dot"
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 8
        color: control.checked ? (control.enabled ? Theme.accent : Theme.disabledAccent)
                               : (control.enabled ? Theme.controlFill : Theme.disabledFill)
        border.width: control.checked ? 0 : 1
        border.color: control.enabled ? Theme.controlBorder : Theme.disabledText

        Rectangle {
            anchors.centerIn: parent
            width: 6
            height: 6
            radius: 3
            color: Theme.onAccent
            visible: control.checked
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? Theme.colors.windowText : Theme.disabledText
        verticalAlignment: Text.AlignVCenter
    }
}
