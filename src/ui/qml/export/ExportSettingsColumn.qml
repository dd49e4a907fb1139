import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The settings column of both export sheets: format, text mode (Text and PDF only), options and
// language, bound to `settings` (an ExportSettingsVM), with the sheet's buttons at the bottom.
ColumnLayout {
    id: column

    required property QtObject settings
    property string errorText
    property string noticeText
    default property alias buttons: buttonStack.data

    spacing: 16

    Label {
        text: "Format"
        font.bold: true
    }
    ColumnLayout {
        spacing: 0
        Repeater {
            model: column.settings.formats
            AppRadioButton {
                required property string modelData
                objectName: "format-" + modelData
                text: modelData
                padding: 2
                checked: column.settings.format === modelData
                onClicked: column.settings.format = modelData
            }
        }
    }

    SegmentedControl {
        objectName: "text-mode-picker"
        visible: column.settings.showsTextModePicker
        Layout.fillWidth: true
        fillWidth: true
        namePrefix: "text-mode-"
        options: column.settings.textModes
        value: column.settings.textMode
        onPicked: (value) => column.settings.textMode = value
    }

    ColumnLayout {
        Layout.topMargin: 8
        Layout.fillWidth: true
        spacing: 8

        Label {
            text: "Options"
            font.bold: true
        }
        LeadingLabelToggle {
            objectName: "option-timestamps"
            Layout.fillWidth: true
            text: "Show Timestamps"
            enabled: column.settings.timedOptionsEditable
            checked: column.settings.showTimestamps
            onToggled: on => column.settings.showTimestamps = on
        }
        LeadingLabelToggle {
            objectName: "option-milliseconds"
            Layout.fillWidth: true
            text: "Show Milliseconds"
            enabled: column.settings.timedOptionsEditable
            checked: column.settings.showMilliseconds
            onToggled: on => column.settings.showMilliseconds = on
        }
        LeadingLabelToggle {
            objectName: "option-speakers"
            Layout.fillWidth: true
            text: "Show Speakers"
            enabled: column.settings.timedOptionsEditable
            checked: column.settings.showSpeakers
            onToggled: on => column.settings.showSpeakers = on
        }
        LeadingLabelToggle {
            objectName: "option-favorites"
            Layout.fillWidth: true
            text: "Show Favorites Only"
            checked: column.settings.showFavOnly
            onToggled: on => column.settings.showFavOnly = on
        }
    }

    Label {
        text: "Language"
        font.bold: true
    }
    ColumnLayout {
        spacing: 0
        Repeater {
            model: column.settings.languageModes
            AppRadioButton {
                required property string modelData
                objectName: "language-" + modelData
                text: modelData
                padding: 2
                checked: column.settings.languageMode === modelData
                onClicked: column.settings.languageMode = modelData
            }
        }
    }

    Item { Layout.fillHeight: true }

    Label {
        objectName: "export-error"
        visible: text.length > 0
        Layout.fillWidth: true
        // Its width comes from the column: a long unwrapped text as its preferred width made the layouts
        // around it lay out again and again as it wrapped.
        Layout.preferredWidth: 1
        text: column.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.destructive
    }
    Label {
        objectName: "export-saved"
        visible: text.length > 0
        Layout.fillWidth: true
        // Its width comes from the column: a long unwrapped text as its preferred width made the layouts
        // around it lay out again and again as it wrapped.
        Layout.preferredWidth: 1
        text: column.noticeText
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        color: Theme.secondaryText
    }
    ColumnLayout {
        id: buttonStack
        Layout.fillWidth: true
        spacing: 12
    }
}
