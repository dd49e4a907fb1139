import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// YouTube: the web-video downloader's two settings and the installer of the download tool.
SettingsPage {
    id: view
    objectName: "youtube-settings"
    required property QtObject page
    title: "YouTube Settings"

    SettingRow {
        Layout.fillWidth: true
        title: "Download Highest Resolution"
        description: "Download videos in the highest available resolution."
        AppSwitch {
            objectName: "highest-resolution-switch"
            checked: view.page.downloadHighestResolution
            onToggled: view.page.downloadHighestResolution = checked
        }
    }
    SettingsDivider {}
    SettingRow {
        Layout.fillWidth: true
        title: "Use System Installed Tools"
        description: "Use video download tools installed on your computer instead of the built-in version for better download success rate."
        AppSwitch {
            objectName: "system-tools-switch"
            checked: view.page.useSystemInstalledTools
            onToggled: view.page.useSystemInstalledTools = checked
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        Label { text: "How It Works"; font.bold: true }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [
                    { icon: "info.circle", color: Theme.secondaryText, text: "When enabled, the app will use video download tools installed on your computer for higher download success rate." },
                    { icon: "info.circle", color: Theme.secondaryText, text: "When disabled, the app will use its built-in video download tools." },
                    { icon: "checkmark", color: Theme.success, text: "Using your computer's tools usually works better and has a higher download success rate." }
                ]
                RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    SymbolIcon { name: modelData.icon; color: modelData.color; Layout.alignment: Qt.AlignTop; Layout.topMargin: 1 }
                    Label { text: modelData.text; wrapMode: Text.Wrap; Layout.fillWidth: true }
                }
            }
        }
        AppButton {
            objectName: "install-tools"
            Layout.topMargin: 10
            text: "Install Video Download Tools"
            highlighted: true
            onClicked: view.page.installVideoDownloadTools()
        }
        Label {
            objectName: "install-error"
            Layout.fillWidth: true
            visible: text.length > 0
            text: view.page.installError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.destructive
        }
    }
}
