import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Speakers: the presets offered when naming a job's speakers, oldest first; every edit is stored at once.
SettingsPage {
    id: view
    objectName: "speaker-settings"
    required property QtObject page
    title: "Speakers"

    Label {
        Layout.fillWidth: true
        text: "These speakers will be available for assignment in diarization jobs."
        wrapMode: Text.WordWrap
        color: Theme.secondaryText
    }
    Repeater {
        model: view.page
        RowLayout {
            id: preset
            required property string presetId
            required property string name
            required property color color
            objectName: "preset-" + presetId
            AppTextField {
                objectName: "preset-name"
                Layout.preferredWidth: 160
                placeholderText: "Name"
                text: preset.name
                onTextEdited: view.page.rename(preset.presetId, text)
            }
            Rectangle {
                objectName: "preset-color"
                implicitWidth: 40
                implicitHeight: 22
                radius: 4
                color: preset.color
                border.color: Theme.separator
                TapHandler { onTapped: colorDialog.open() }
                ColorDialog {
                    id: colorDialog
                    selectedColor: preset.color
                    onAccepted: view.page.recolor(preset.presetId, selectedColor)
                }
            }
            AppToolButton {
                objectName: "preset-delete"
                text: "Delete " + preset.name
                symbol: "minus.circle"
                kind: "destructive"
                onClicked: view.page.deleteSpeakerPreset(preset.presetId)
            }
        }
    }
    AppButton { objectName: "add-speaker"; text: "+ Add Speaker"; onClicked: view.page.addSpeakerPreset() }
    SettingsDivider {}
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Label { id: hubTokenLabel; text: "Model Hub Token"; font.bold: true }
        // Narrower than 300 when large text leaves the row less room.
        AppTextField {
            objectName: "hub-token"
            label: "Model Hub Token"
            Layout.fillWidth: true
            Layout.maximumWidth: 300
            placeholderText: "Enter access token"
            echoMode: showToken.checked ? TextInput.Normal : TextInput.Password
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
            text: view.page.hubToken.token
            onTextEdited: view.page.hubToken.token = text
        }
        AppCheckBox { id: showToken; objectName: "show-hub-token"; text: "Show" }
    }
    // Below the field, so the field stays where the user is about to click when the note comes.
    InfoNote {
        objectName: "hub-token-keyring"
        visible: text !== ""
        Layout.leftMargin: hubTokenLabel.width + 12
        Layout.maximumWidth: 560
        text: view.page.hubToken.keyring.text
    }
    Label {
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        wrapMode: Text.WordWrap
        text: view.page.hubToken.explanation
        color: Theme.secondaryText
    }
    Label {
        objectName: "hub-token-note"
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        visible: text !== ""
        wrapMode: Text.WordWrap
        text: view.page.hubToken.note
        color: Theme.destructive
    }
}
