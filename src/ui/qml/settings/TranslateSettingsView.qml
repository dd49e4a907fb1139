import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Translation: the default engine, and for DeepL the key (hidden unless shown) and the plan.
SettingsPage {
    id: view
    objectName: "translate-settings"
    required property QtObject page
    title: "Translation Settings"

    ColumnLayout {
        spacing: 12
        Label { text: "Translation Engine"; font.bold: true }
        SegmentedControl {
            namePrefix: "engine-"
            options: view.page.engineOptions
            value: view.page.engine
            onPicked: (value) => view.page.engine = value
        }
    }
    InfoNote {
        objectName: "engine-note"
        Layout.fillWidth: true
        visible: !view.page.showDeepLBlock
        text: view.page.engineNote
        color: Theme.secondaryText
    }
    ColumnLayout {
        id: deeplBlock
        objectName: "deepl-block"
        visible: view.page.showDeepLBlock
        spacing: 16
        // The labels' column is as wide as the wider label at the current text size.
        readonly property real labelWidth: Math.max(keyLabel.implicitWidth, planLabel.implicitWidth)
        RowLayout {
            spacing: 12
            Label { id: keyLabel; text: "API Key"; font.bold: true; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: deeplBlock.labelWidth }
            AppTextField {
                id: keyField
                objectName: "api-key"
                label: "API Key"
                Layout.leftMargin: 8
                Layout.preferredWidth: 300
                placeholderText: "Enter API Key"
                echoMode: showKey.checked ? TextInput.Normal : TextInput.Password
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                text: view.page.apiKey
                onTextEdited: view.page.apiKey = text
            }
            AppCheckBox { id: showKey; objectName: "show-key"; text: "Show" }
        }
        // Below the field, so the field stays where the user is about to click when the note comes.
        InfoNote {
            objectName: "api-key-keyring"
            visible: text !== ""
            Layout.leftMargin: deeplBlock.labelWidth + 12 + keyField.Layout.leftMargin
            Layout.maximumWidth: 560
            text: view.page.keyring.text
        }
        RowLayout {
            spacing: 12
            Label { id: planLabel; text: "Plan"; font.bold: true; horizontalAlignment: Text.AlignRight; Layout.preferredWidth: deeplBlock.labelWidth }
            SegmentedControl {
                namePrefix: "plan-"
                options: view.page.planOptions
                value: view.page.plan
                onPicked: (value) => view.page.plan = value
            }
        }
        ColumnLayout {
            Layout.topMargin: 4
            spacing: 6
            Label {
                Layout.preferredWidth: 500
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(11 * Theme.textScale)
                color: Theme.secondaryText
                text: "DeepL requires a valid API key for authentication. You can obtain one from the DeepL API page. Make sure to select your correct plan type (Free or Paid) to match your account."
            }
            Label {
                text: "<u>Get DeepL API Key</u>"
                color: Theme.accent
                TapHandler { onTapped: view.page.openApiKeyPage() }
            }
        }
    }
}
