import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// The application's switch: an accent track when on, an outlined grey track when off, both paler when
// disabled, the off track still outlined. The owner keeps the state: checked shows it, toggled asks for a change.
Switch {
    id: control

    readonly property color trackColor: checked ? (enabled ? Theme.accent : Theme.disabledAccent)
                                                : (enabled ? Theme.controlTrack : Theme.disabledFill)

    Accessible.name: text || Accessibility.rowTitle(control) || ToolTip.text
    Accessible.onPressAction: Accessibility.press(control)
    Accessible.onToggleAction: Accessibility.press(control)
    // Qt 6.4 publishes a disabled control as enabled and focusable; saying it cannot take the focus at
    // least tells the bus what Tab does, which skips it.
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled

    padding: 0
    spacing: 8
    implicitWidth: Math.max(indicator.implicitWidth, contentItem.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(indicator.implicitHeight, contentItem.implicitHeight) + topPadding + bottomPadding

    indicator: Rectangle {
        objectName: control.objectName + "-track"
        implicitWidth: 36
        implicitHeight: 20
        x: control.text ? control.leftPadding : (control.width - width) / 2
        y: (control.height - height) / 2
        radius: height / 2
        color: control.trackColor
        border.width: control.checked ? 0 : 1
        border.color: control.enabled ? Theme.controlBorder : Theme.disabledText

        Rectangle {
            width: 16
            height: 16
            radius: 8
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.enabled ? Theme.knob : Theme.disabledText
            border.color: Qt.rgba(0, 0, 0, 0.2)
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        FocusRing { shown: control.visualFocus }
    }

    contentItem: Text {
        leftPadding: control.text ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? Theme.colors.windowText : Theme.disabledText
        verticalAlignment: Text.AlignVCenter
        visible: control.text.length > 0
    }
}
