import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Recordings: the meeting microphone, the meeting switches (greyed out by their rules, never changed by
// them) and the formats of the automatic export.
SettingsPage {
    id: view
    objectName: "meeting-settings"
    required property QtObject page
    title: "Recording Settings"
    columnSpacing: 20

    SettingRow {
        Layout.fillWidth: true
        title: "Default Mic for meetings"
        description: "Choose the default microphone for meeting recordings."
        AppComboBox {
            objectName: "mic-picker"
            model: view.page.microphones
            textRole: "name"
            valueRole: "id"
            currentIndex: view.page.microphones.findIndex((mic) => mic.id === view.page.defaultMicID)
            placeholderText: count === 0 ? "No microphone found" : "Choose a microphone"
            onActivated: (index) => view.page.defaultMicID = valueAt(index)
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Detect when a meeting starts"
        description: "Automatically check for running Zoom or Teams meetings."
        AppSwitch { objectName: "detect-switch"; checked: view.page.detectMeetings; onToggled: view.page.detectMeetings = checked }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Auto-start recording for meetings"
        description: "If enabled, recording will begin automatically when a meeting is detected."
        AppSwitch {
            objectName: "auto-start-switch"
            enabled: view.page.meetingSwitchesEnabled
            checked: view.page.autoStartRecording
            onToggled: view.page.autoStartRecording = checked
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Use Mic when recording a meeting"
        description: "If enabled, the microphone will be used to record your voice during meetings."
        AppSwitch {
            objectName: "use-mic-switch"
            enabled: view.page.meetingSwitchesEnabled
            checked: view.page.useMic
            onToggled: view.page.useMic = checked
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Auto Transcribe after recording"
        description: "If enabled, transcription will begin automatically after a meeting recording is finished."
        AppSwitch {
            objectName: "auto-transcribe-switch"
            enabled: view.page.meetingSwitchesEnabled
            checked: view.page.autoTranscribe
            onToggled: view.page.autoTranscribe = checked
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Auto Export after transcription"
        description: "If enabled, exports will be created automatically after a meeting transcription is completed."
        AppSwitch {
            objectName: "auto-export-switch"
            enabled: view.page.autoExportEnabled
            checked: view.page.autoExport
            onToggled: view.page.autoExport = checked
        }
    }
    ColumnLayout {
        objectName: "formats-block"
        visible: view.page.showFormats
        spacing: 12
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        Label { text: "Export Formats"; font.weight: Font.DemiBold; Layout.leftMargin: 20 }
        RowLayout {
            Layout.leftMargin: 20
            Repeater {
                model: view.page.formats
                AppCheckBox {
                    required property string modelData
                    objectName: "format-" + modelData
                    text: modelData
                    checked: view.page.chosenFormats.indexOf(modelData) >= 0
                    onToggled: view.page.setFormatChosen(modelData, checked)
                }
            }
        }
        Label {
            Layout.leftMargin: 20
            Layout.topMargin: 4
            text: "Exports will be saved to the same location as the original audio file"
            font.pixelSize: Math.round(11 * Theme.textScale)
            color: Theme.secondaryText
        }
    }
}
