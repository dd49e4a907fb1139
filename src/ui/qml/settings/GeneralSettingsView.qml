import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// General: the interface style, completion notifications and the save folder.
SettingsPage {
    id: view
    objectName: "general-settings"
    required property QtObject page
    title: "General Settings"

    SettingRow {
        Layout.fillWidth: true
        title: "Appearance"
        description: "Choose the app’s interface style."
        ValuePicker {
            objectName: "theme-picker"
            options: view.page.themeOptions
            value: view.page.theme
            onPicked: (value) => view.page.theme = value
        }
    }
    SettingsDivider {}
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        SettingRow {
            Layout.fillWidth: true
            title: "Notifications"
            description: "Show notifications when transcription completes."
            AppSwitch {
                objectName: "notifications-switch"
                checked: view.page.notificationsOn
                onToggled: view.page.notificationsOn = checked
            }
        }
        RowLayout {
            objectName: "notifications-blocked"
            visible: view.page.notificationsBlocked
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.topMargin: 4
            spacing: 8
            SymbolIcon { name: "exclamationmark.triangle"; color: Theme.warning; size: 14; Layout.alignment: Qt.AlignTop }
            // The hint wraps: at its natural width it would widen the page past the sheet.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "notifications-blocked-title"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: view.page.blockedTitle
                    color: Theme.warning
                }
                Label {
                    objectName: "notifications-blocked-hint"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: view.page.blockedHint
                    font.pixelSize: Math.round(11 * Theme.textScale)
                    color: Theme.secondaryText
                }
            }
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Save Destination"
        description: "Choose where recordings and videos are stored."
        RowLayout {
            Label {
                objectName: "save-path"
                textFormat: Text.PlainText
                text: view.page.savePathText
                color: Theme.secondaryText
                // A long folder breaks over lines anywhere rather than losing its middle.
                wrapMode: Text.WrapAnywhere
                Layout.maximumWidth: 260
                ToolTip.text: text
                ToolTip.visible: pathHover.hovered
                HoverHandler { id: pathHover }
            }
            AppButton {
                text: "\u2026"
                ToolTip.text: "Choose Folder"
                ToolTip.visible: hovered
                onClicked: folderDialog.open()
            }
        }
    }
    FolderPicker {
        id: folderDialog
        objectName: "save-folder-dialog"
        title: "Choose where recordings and videos are stored"
        currentFolder: view.page.dialogFolder
        onAccepted: view.page.chooseSaveDestination(selectedFolder)
    }
}
