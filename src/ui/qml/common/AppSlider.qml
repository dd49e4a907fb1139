import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// The application's slider: a thin groove filled in the accent up to a round knob, both paler when
// disabled.
Slider {
    id: control

    readonly property color fillColor: enabled ? Theme.accent : Theme.disabledAccent

    Accessible.name: Accessibility.rowTitle(control)
    // Qt 6.4 publishes a disabled control as enabled and focusable; saying it cannot take the focus at
    // least tells the bus what Tab does, which skips it.
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled

    // The range the accessibility bus reads its value against: Qt Quick looks for these names, not from and to.
    readonly property real minimumValue: from
    readonly property real maximumValue: to

    padding: 2

    background: Item {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: 4

        Rectangle {
            objectName: control.objectName + "-groove"
            anchors.fill: parent
            radius: 2
            color: control.enabled ? Theme.controlBorder : Theme.disabledFill
        }
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.fillColor
        }
    }

    handle: Rectangle {
        objectName: control.objectName + "-knob"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 9
        color: control.enabled ? Theme.knob : Theme.disabledFill
        border.width: 1
        border.color: control.enabled ? Theme.controlBorder : Theme.disabledText
        FocusRing { shown: control.visualFocus }
    }
}
