import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Dictation: the shortcut that starts it from anywhere (or the command to bind where none can be taken),
// how the shortcut acts, the model it hears with, the voice commands and the recent dictations.
SettingsPage {
    id: view
    objectName: "dictation-settings"
    required property QtObject page
    title: "Dictation Settings"

    SettingRow {
        objectName: "shortcut-row"
        Layout.fillWidth: true
        visible: view.page.shortcutAvailable
        title: "Shortcut"
        description: "Starts dictation in whichever application has the keyboard focus."
        Row {
            spacing: 8
            KeyCaptureField {
                id: shortcutField
                objectName: "shortcut-field"
                shortcutText: view.page.shortcutText
                onCapturingChanged: view.page.setCapturing(capturing)
                onCaptured: (key, modifiers) => view.page.captureKey(key, modifiers)
            }
            AppButton {
                objectName: "clear-shortcut"
                visible: view.page.shortcutText !== ""
                text: "Clear"
                onClicked: view.page.clearShortcut()
            }
        }
    }
    RowLayout {
        objectName: "shortcut-error"
        Layout.fillWidth: true
        visible: view.page.shortcutError !== ""
        spacing: 8
        InfoNote {
            Layout.fillWidth: true
            text: view.page.shortcutError
            color: Theme.destructive
        }
        AppButton {
            objectName: "choose-another-shortcut"
            visible: view.page.shortcutAvailable
            text: "Choose Another"
            onClicked: {
                shortcutField.forceActiveFocus()
                shortcutField.capturing = true
            }
        }
    }
    ColumnLayout {
        objectName: "shortcut-unavailable"
        Layout.fillWidth: true
        visible: !view.page.shortcutAvailable
        spacing: 8
        InfoNote { Layout.fillWidth: true; text: view.page.unavailableText }
        RowLayout {
            spacing: 8
            AppTextField {
                objectName: "bind-command"
                Layout.preferredWidth: 240
                readOnly: true
                text: view.page.bindCommand
                label: "Command to bind"
                font.family: "monospace"
            }
            AppButton {
                objectName: "copy-bind-command"
                text: "Copy"
                onClicked: view.page.copy(view.page.bindCommand)
            }
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Shortcut Mode"
        description: "Press once to start and again to stop, or hold the key while you speak."
        SegmentedControl {
            objectName: "mode-picker"
            namePrefix: "mode-"
            options: view.page.modeOptions
            value: view.page.mode
            onPicked: (value) => view.page.mode = value
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Model"
        description: "The model dictation hears with; the same as live text unless another is chosen."
        AppComboBox {
            objectName: "model-picker"
            model: view.page.modelEntries
            textRole: "name"
            valueRole: "id"
            currentIndex: Math.max(0, view.page.modelEntries.findIndex((entry) => entry.id === view.page.modelID))
            onActivated: (index) => view.page.modelID = valueAt(index)
        }
    }
    SettingsDivider {}
    Label {
        text: "Voice Commands"
        font.bold: true
    }
    Label {
        Layout.fillWidth: true
        text: "Said on their own while dictating, these act instead of being typed."
        wrapMode: Text.WordWrap
        color: palette.placeholderText
    }
    ColumnLayout {
        objectName: "voice-commands"
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: view.page.voiceCommands
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 24
                Label {
                    Layout.preferredWidth: 180
                    text: "“" + modelData.phrase + "”"
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.action
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
    SettingsDivider {}
    Label {
        text: "Recent Dictations"
        font.bold: true
    }
    InfoNote {
        Layout.fillWidth: true
        visible: view.page.historyError !== ""
        text: view.page.historyError
        color: Theme.destructive
    }
    Label {
        objectName: "no-dictations"
        visible: view.page.history.length === 0
        text: "Nothing dictated yet."
        color: palette.placeholderText
    }
    Repeater {
        objectName: "dictation-history"
        model: view.page.history
        delegate: RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: modelData.text
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                }
                Label {
                    text: modelData.application !== "" ? modelData.time + " · " + modelData.application : modelData.time
                    font.pointSize: Qt.application.font.pointSize - 1
                    color: palette.placeholderText
                }
            }
            AppButton {
                text: "Copy"
                Accessible.name: "Copy “" + modelData.text + "”"
                onClicked: view.page.copy(modelData.text)
            }
        }
    }
}
