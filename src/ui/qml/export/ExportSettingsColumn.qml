import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The settings column of both export sheets: format, text mode (Text, PDF and DOCX only), options with the
// subtitle speaker styles, and language, bound to `settings` (an ExportSettingsVM), with the sheet's buttons at the bottom.
// The choices scroll when larger text makes them taller than the sheet; the messages and the buttons
// stay beneath them, always in sight.
ColumnLayout {
    id: root

    required property QtObject settings
    property string errorText
    property string noticeText
    default property alias buttons: buttonStack.data
    // The format's checked button, where the keyboard starts in the sheet.
    readonly property Item formatChoice: formatButtons.count > 0
                                         ? formatButtons.itemAt(Math.max(0, root.settings.formats.indexOf(root.settings.format)))
                                         : null

    spacing: 16

    ScrollView {
        id: choices
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            width: choices.availableWidth
            spacing: 16

            Label {
                text: "Format"
                font.bold: true
            }
            // Two columns of short names, so at larger text the choices and the buttons fit the sheet.
            GridLayout {
                columns: 2
                columnSpacing: 12
                rowSpacing: 0
                Repeater {
                    id: formatButtons
                    model: root.settings.formats
                    AppRadioButton {
                        required property string modelData
                        objectName: "format-" + modelData
                        text: modelData
                        padding: 2
                        checked: root.settings.format === modelData
                        onClicked: root.settings.format = modelData
                    }
                }
            }

            SegmentedControl {
                objectName: "text-mode-picker"
                visible: root.settings.showsTextModePicker
                Layout.fillWidth: true
                fillWidth: true
                namePrefix: "text-mode-"
                options: root.settings.textModes
                value: root.settings.textMode
                onPicked: (value) => root.settings.textMode = value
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
                    enabled: root.settings.timedOptionsEditable
                    checked: root.settings.showTimestamps
                    onToggled: on => root.settings.showTimestamps = on
                }
                LeadingLabelToggle {
                    objectName: "option-milliseconds"
                    Layout.fillWidth: true
                    text: "Show Milliseconds"
                    enabled: root.settings.timedOptionsEditable
                    checked: root.settings.showMilliseconds
                    onToggled: on => root.settings.showMilliseconds = on
                }
                LeadingLabelToggle {
                    objectName: "option-speakers"
                    Layout.fillWidth: true
                    text: "Show Speakers"
                    checked: root.settings.showSpeakers
                    onToggled: on => root.settings.showSpeakers = on
                }
                ColumnLayout {
                    objectName: "speaker-styles"
                    visible: root.settings.showSpeakers && root.settings.speakerStyles.length > 0
                    Layout.leftMargin: 12
                    spacing: 0
                    Repeater {
                        model: root.settings.speakerStyles
                        AppRadioButton {
                            required property string modelData
                            objectName: "speaker-style-" + modelData
                            text: modelData
                            padding: 2
                            checked: root.settings.speakerStyle === modelData
                            onClicked: root.settings.speakerStyle = modelData
                        }
                    }
                }
                LeadingLabelToggle {
                    objectName: "option-subtitle-rules"
                    visible: root.settings.showsSubtitleRules
                    Layout.fillWidth: true
                    text: "Apply Subtitle Rules"
                    checked: root.settings.applySubtitleRules
                    onToggled: on => root.settings.applySubtitleRules = on
                }
                LeadingLabelToggle {
                    objectName: "option-favorites"
                    Layout.fillWidth: true
                    text: "Show Favorites Only"
                    checked: root.settings.showFavOnly
                    onToggled: on => root.settings.showFavOnly = on
                }
            }

            Label {
                text: "Language"
                font.bold: true
            }
            ColumnLayout {
                spacing: 0
                Repeater {
                    model: root.settings.languageModes
                    AppRadioButton {
                        required property string modelData
                        objectName: "language-" + modelData
                        text: modelData
                        padding: 2
                        checked: root.settings.languageMode === modelData
                        onClicked: root.settings.languageMode = modelData
                    }
                }
            }
        }
    }

    Label {
        objectName: "export-error"
        visible: text.length > 0
        Layout.fillWidth: true
        // Its width comes from the column: a long unwrapped text as its preferred width made the layouts
        // around it lay out again and again as it wrapped.
        Layout.preferredWidth: 1
        text: root.errorText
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
        text: root.noticeText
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
