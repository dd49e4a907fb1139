import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// The application's push button. `kind` is "normal", "primary" (the sheet's main action), "destructive"
// (deletes or discards) or "plain" (no panel until pointed at); a disabled button of any kind is greyed.
Button {
    id: control

    property string kind: highlighted ? "primary" : "normal"
    readonly property bool filled: kind === "primary" || kind === "destructive"
    readonly property color fillColor: !enabled ? (kind === "plain" ? "transparent" : Theme.disabledFill)
        : kind === "primary" ? Theme.accent
        : kind === "destructive" ? Theme.destructiveFill
        : kind === "plain" ? (down || hovered ? Theme.controlTrack : "transparent")
        : Theme.controlFill
    // The label's colour on a normal or plain button while enabled.
    property color labelColor: Theme.colors.buttonText
    readonly property color textColor: !enabled ? Theme.disabledText : filled ? Theme.onAccent : labelColor

    // A button that shows only a symbol is named by its tooltip.
    Accessible.name: /\w\w/.test(text) ? Accessibility.spoken(text) : ToolTip.text
    Accessible.onPressAction: Accessibility.press(control)
    // Qt 6.4 publishes a disabled control as enabled and focusable; saying it cannot take the focus at
    // least tells the bus what Tab does, which skips it.
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled

    padding: 6
    horizontalPadding: 12
    spacing: 6
    icon.width: 16
    icon.height: 16
    icon.color: textColor

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.textColor
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 28
        radius: 6
        color: control.fillColor
        border.width: control.kind === "normal" ? 1 : 0
        border.color: control.enabled ? Theme.controlBorder : Theme.disabledFill
        // Pressed shows as a shade over any fill.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.15)
            visible: control.down && control.kind !== "plain"
        }
        FocusRing { shown: control.visualFocus }
    }
}
