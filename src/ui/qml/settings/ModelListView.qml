import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The model list of an engine's page: per row its name and size, progress while it has some, its
// description, why it cannot be had or why its last download failed, and the download or delete button
// (none for a row that cannot be had); a downloaded row's context menu opens its folder.
ColumnLayout {
    id: list

    required property var rows
    // Whether a downloaded row can open a folder, given whether the row knows its own.
    property bool folderNeedsRow: true
    property string emptyText: ""
    // The whisper.cpp list shows the bar while a row downloads; the others while a row has progress.
    property bool barWhileDownloading: false
    signal download(string id)
    signal remove(string id)
    signal openFolder(string id)

    Layout.fillWidth: true
    spacing: 0

    Label {
        objectName: "model-list-empty"
        visible: list.rows.count === 0 && list.emptyText !== ""
        text: list.emptyText
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Repeater {
        model: list.rows
        ColumnLayout {
            id: entry
            objectName: "model-row-" + modelId
            required property string modelId
            required property string name
            required property string sizeText
            required property string desc
            required property bool isDownloaded
            required property bool isDownloading
            required property bool hasProgress
            required property real progress
            required property bool needsUpgrade
            required property bool hasFolder
            required property string unavailable
            required property string downloadError
            Layout.fillWidth: true
            spacing: 0

            // A download that ends while the row is shown is said aloud, as the row changes for a sighted user.
            onIsDownloadingChanged: {
                if (isDownloading)
                    return
                if (isDownloaded)
                    downloadEnd.say(name + " downloaded")
                else if (downloadError !== "")
                    downloadEnd.say(name + " download failed: " + downloadError)
            }
            Announcement { id: downloadEnd }

            SettingsDivider {}
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        Label { text: entry.name }
                        Label { text: entry.sizeText; color: Theme.secondaryText }
                        Label {
                            visible: entry.needsUpgrade
                            text: "\u26A0"
                            color: Theme.warning
                            Accessible.name: "Needs upgrade"
                        }
                        Label {
                            objectName: "model-unavailable"
                            visible: entry.unavailable !== ""
                            text: "Unavailable"
                            font.pixelSize: Math.round(11 * Theme.textScale)
                            color: Theme.secondaryText
                        }
                        ProgressLine {
                            objectName: "model-progress"
                            Accessible.name: entry.name + " download"
                            visible: list.barWhileDownloading ? entry.isDownloading : entry.hasProgress
                            Layout.preferredWidth: 150
                            Layout.topMargin: 4
                            from: 0
                            to: 1
                            value: entry.progress
                        }
                    }
                    Label {
                        visible: entry.desc !== ""
                        text: entry.desc
                        font.pixelSize: Math.round(11 * Theme.textScale)
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "model-unavailable-reason"
                        visible: entry.unavailable !== ""
                        text: "Cannot be downloaded: " + entry.unavailable
                        font.pixelSize: Math.round(11 * Theme.textScale)
                        color: Theme.warning
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "model-download-error"
                        visible: entry.downloadError !== "" && !entry.isDownloading
                        text: entry.downloadError
                        font.pixelSize: Math.round(11 * Theme.textScale)
                        color: Theme.destructive
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                AppToolButton {
                    objectName: "model-action"
                    visible: entry.unavailable === ""
                    Layout.alignment: Qt.AlignTop
                    enabled: entry.isDownloaded || !entry.isDownloading
                    symbol: entry.isDownloaded ? "trash.fill" : "arrow.down.circle.fill"
                    kind: entry.isDownloaded ? "destructive" : "normal"
                    icon.width: 20
                    icon.height: 20
                    icon.color: entry.isDownloaded || !enabled ? symbolColor : Theme.accent
                    Accessible.name: (entry.isDownloaded ? "Delete " : "Download ") + entry.name
                    onClicked: entry.isDownloaded ? list.remove(entry.modelId) : list.download(entry.modelId)
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: if (entry.isDownloaded && (entry.hasFolder || !list.folderNeedsRow)) menu.popup()
            }
            FittingMenu {
                id: menu
                MenuItem { text: "Open Model Folder"; onTriggered: list.openFolder(entry.modelId) }
            }
        }
    }
}
