import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Transcription: the default model of every engine, the default language it offers, the vocabulary,
// auto-start and the on-device summary.
SettingsPage {
    id: view
    objectName: "transcribe-settings"
    required property QtObject page
    title: "Transcription"

    SettingRow {
        Layout.fillWidth: true
        title: "Default Model"
        description: "Choose the default model for transcription"
        AppComboBox {
            id: modelPicker
            objectName: "default-model-picker"
            model: view.page.modelEntries
            textRole: "name"
            valueRole: "id"
            // As wide as the shown name: the widest of the entries cannot be measured over the dividers.
            currentIndex: view.page.modelEntries.findIndex((entry) => entry.id === view.page.runningModelID)
            displayText: currentIndex < 0 ? "" : currentText
            onActivated: (index) => view.page.defaultModelID = valueAt(index)
            delegate: ItemDelegate {
                required property var modelData
                objectName: "default-model-entry-" + (modelData.id || "divider")
                width: ListView.view ? ListView.view.width : modelPicker.width
                enabled: modelData.kind === "model"
                height: modelData.kind === "model" ? implicitHeight : 9
                contentItem: RowLayout {
                    visible: modelData.kind === "model"
                    spacing: 12
                    Label { text: modelData.name || ""; Layout.fillWidth: true }
                    Label {
                        visible: !modelData.isDownloaded && !!modelData.unavailable
                        text: "Unavailable"
                        color: Theme.secondaryText
                    }
                    SymbolIcon {
                        visible: !!modelData.isDownloaded || !modelData.unavailable
                        name: modelData.isDownloaded ? "checkmark.circle.fill" : "arrow.down.circle"
                        color: modelData.isDownloaded ? Theme.success : Theme.secondaryText
                    }
                }
                ToolTip.visible: hovered && !!modelData.unavailable
                ToolTip.text: modelData.unavailable || ""
                background: Rectangle {
                    visible: modelData.kind === "divider"
                    color: "transparent"
                    Rectangle { anchors.centerIn: parent; width: parent.width - 8; height: 1; color: Theme.separator }
                }
            }
        }
    }
    Label {
        objectName: "default-model-note"
        Layout.fillWidth: true
        visible: text !== ""
        text: view.page.defaultModelNote
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: Math.round(11 * Theme.textScale)
        color: Theme.secondaryText
    }
    SettingRow {
        Layout.fillWidth: true
        title: "Default Target Language"
        description: "Choose the default transcription target language"
        AppComboBox {
            objectName: "default-language-picker"
            model: view.page.languages
            textRole: "label"
            valueRole: "id"
            implicitContentWidthPolicy: ComboBox.WidestText
            currentIndex: view.page.languages.findIndex((language) => language.id === view.page.defaultLanguageID)
            placeholderText: "Choose a language"
            onActivated: (index) => view.page.defaultLanguageID = valueAt(index)
        }
    }
    Label {
        objectName: "default-language-note"
        Layout.fillWidth: true
        visible: text !== ""
        text: view.page.languageNote
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: Math.round(11 * Theme.textScale)
        color: Theme.secondaryText
    }
    VocabularyField {
        objectName: "vocabulary"
        Layout.fillWidth: true
        text: view.page.vocabulary
        note: view.page.vocabularyNote
        onEdited: (text) => view.page.vocabulary = text
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Live Transcript Model"
        description: "The model that shows the words while you record"
        AppComboBox {
            objectName: "live-model-picker"
            model: view.page.liveModelEntries
            textRole: "name"
            valueRole: "id"
            implicitContentWidthPolicy: ComboBox.WidestText
            currentIndex: Math.max(0, view.page.liveModelEntries.findIndex((entry) => entry.id === view.page.liveModelID))
            onActivated: (index) => view.page.liveModelID = valueAt(index)
        }
    }
    SettingRow {
        Layout.fillWidth: true
        title: "Live Captions Text Size"
        description: "The size of the words in the Live Captions window"
        AppComboBox {
            objectName: "captions-size-picker"
            model: [20, 28, 36, 48, 64]
            currentIndex: Math.max(0, model.indexOf(view.page.captionsFontSize))
            displayText: currentValue + " px"
            onActivated: (index) => view.page.captionsFontSize = model[index]
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Auto-start Transcription on Import"
        description: "Automatically start transcription when importing files"
        AppSwitch {
            objectName: "auto-start-switch"
            checked: view.page.autoStartOnImport
            onToggled: view.page.autoStartOnImport = checked
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        SettingRow {
            Layout.fillWidth: true
            title: view.page.summarizationTitle
            description: "Automatically generate AI summary after transcription completes"
            AppSwitch {
                objectName: "summary-switch"
                enabled: view.page.summarizationAvailable
                checked: view.page.summarizationAvailable && view.page.useSummarization
                onToggled: view.page.useSummarization = checked
            }
        }
        RowLayout {
            spacing: 8
            SymbolIcon { name: "info.circle"; color: Theme.accent; size: 12; Layout.alignment: Qt.AlignTop }
            Label { text: view.page.summarizationNote; font.pixelSize: Math.round(11 * Theme.textScale); color: Theme.secondaryText; wrapMode: Text.Wrap; Layout.fillWidth: true }
        }
    }
}
