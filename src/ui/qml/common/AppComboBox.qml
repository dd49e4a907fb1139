import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0

// The application's menu button: a rounded panel like a button's with a chevron, greyed when disabled.
// With nothing to choose it is disabled, rather than opening an empty list.
ComboBox {
    id: control

    enabled: count > 0

    leftPadding: 10
    rightPadding: 10 + indicator.width

    indicator: SymbolIcon {
        x: control.width - width - 8
        y: (control.height - height) / 2
        size: 12
        name: "chevron.down"
        color: control.enabled ? Theme.colors.buttonText : Theme.disabledText
    }

    contentItem: Text {
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.colors.buttonText : Theme.disabledText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 28
        radius: 6
        color: control.enabled ? Theme.controlFill : Theme.disabledFill
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.accent : control.enabled ? Theme.controlBorder : Theme.disabledFill
    }
}
