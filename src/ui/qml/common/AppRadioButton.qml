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
    // Qt 6.4 publishes a disabled control as enabled and focusable; saying it cannot take the focus at
    // least tells the bus what Tab does, which skips it. A group is one Tab stop, its checked button (or its
    // first while none is), and the arrows move inside it.
    focusPolicy: !enabled ? Qt.NoFocus : tabStop ? Qt.StrongFocus : Qt.ClickFocus
    Accessible.focusable: enabled

    spacing: 6
    padding: 2

    // The arrows move the choice to the neighbouring button of the group (the radio buttons beside it),
    // round from the last to the first: the focus moves there and its owner hears a click.
    readonly property bool radioChoice: true
    function group() {
        return Array.prototype.filter.call(parent ? parent.children : [],
                                           (item) => item.radioChoice === true && item.visible && item.enabled)
    }
    readonly property bool tabStop: {
        const buttons = group()
        return checked || (!buttons.some((item) => item.checked) && buttons[0] === control)
    }
    function moveChoice(step) {
        const buttons = group()
        const at = buttons.indexOf(control)
        if (at < 0 || buttons.length < 2)
            return
        const next = buttons[(at + step + buttons.length) % buttons.length]
        next.forceActiveFocus(Qt.TabFocusReason)
        next.clicked()
    }
    Keys.onUpPressed: moveChoice(-1)
    Keys.onLeftPressed: moveChoice(-1)
    Keys.onDownPressed: moveChoice(1)
    Keys.onRightPressed: moveChoice(1)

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
