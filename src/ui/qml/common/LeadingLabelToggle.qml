import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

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
    }
    Switch {
        objectName: toggle.objectName + "-switch"
        padding: 0
        scale: 0.8
        checked: toggle.checked
        onToggled: toggle.toggled(checked)
    }
}
