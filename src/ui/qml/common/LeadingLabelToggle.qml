import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import Scrivora.Ui 1.0

// A toggle drawn as its label on the leading side, taking the width left, and a small switch at
// the trailing edge. The owner keeps the state: checked shows it, toggled asks for a change.
RowLayout {
    id: toggle

    property alias text: label.text
    property bool checked
    signal toggled(bool on)

    spacing: 4

    Label {
        id: label
        Layout.fillWidth: true
        elide: Text.ElideRight
        textFormat: Text.PlainText
        color: toggle.enabled ? palette.windowText : Theme.disabledText
    }
    AppSwitch {
        objectName: toggle.objectName + "-switch"
        // The label beside it is drawn apart from the switch, which draws no text of its own.
        Accessible.name: toggle.text
        checked: toggle.checked
        // A click would leave the switch showing its own state; it goes back to showing the owner's.
        onToggled: {
            toggle.toggled(checked)
            checked = Qt.binding(() => toggle.checked)
        }
    }
}
