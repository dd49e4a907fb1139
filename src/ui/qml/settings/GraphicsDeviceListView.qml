import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The graphics devices a page's models may run on: each one found with its kind and memory, the one in
// use marked, and which one is in use under the page's setting, or why none.
ColumnLayout {
    id: list

    required property QtObject devices

    Layout.fillWidth: true
    spacing: 4

    Label { text: "Graphics Devices" }
    Label {
        objectName: "graphics-devices-note"
        visible: text !== ""
        Layout.fillWidth: true
        text: list.devices.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Math.round(11 * Theme.textScale)
        color: Theme.secondaryText
    }
    Repeater {
        model: list.devices.devices
        RowLayout {
            required property var modelData
            objectName: "graphics-device-" + modelData.name
            Layout.fillWidth: true
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: modelData.used
            }
            Label { text: modelData.kind; color: Theme.secondaryText }
            Label { text: modelData.memory; color: Theme.secondaryText }
            StatusMark {
                visible: modelData.used
                name: "checkmark"
                label: "In use"
                color: Theme.success
            }
        }
    }
    Label {
        objectName: "graphics-device-in-use"
        visible: text !== ""
        Layout.fillWidth: true
        text: list.devices.usedText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Math.round(11 * Theme.textScale)
        color: Theme.secondaryText
    }
}
