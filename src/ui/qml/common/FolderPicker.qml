import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCore
import Qt.labs.folderlistmodel
import "Symbols.js" as Symbols

// Chooses the folder it shows, so a folder without sub-folders can be chosen too (the stock folder
// dialog accepts only a selected sub-folder). Opening a row goes into that folder.
Dialog {
    id: picker
    property url currentFolder: StandardPaths.writableLocation(StandardPaths.HomeLocation)
    readonly property url selectedFolder: currentFolder
    property string acceptLabel: "Choose"
    // The folder whose reading has finished. Until its reading thread reports, the model keeps the rows
    // and the status of the folder shown before, so neither tells what the new folder holds. The status
    // stays Null until the thread's first report, and turns Null at once for a folder that does not exist.
    property url listedFolder
    // The model takes a report of the folder shown before, arriving after the folder changed, as the new
    // folder's; its rows then lie in another folder. Every reading changes the model's status, so passing
    // it makes every report look again.
    readonly property bool staleRows: rowsLieElsewhere(folders.status, folders.count, currentFolder)
    readonly property bool reading: listedFolder.toString() !== currentFolder.toString() || staleRows

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 40 : 560)
    height: Math.min(480, parent ? parent.height - 40 : 480)
    modal: true
    title: "Choose a folder"
    padding: 12

    function rowsLieElsewhere(status, count, shown) {
        return count > 0 && String(folders.get(0, "fileUrl")).replace(/\/[^\/]*$/, "") !== String(shown).replace(/\/$/, "")
    }

    FolderListModel {
        id: folders
        folder: picker.currentFolder
        showFiles: false
        showDotAndDotDot: false
        sortCaseSensitive: false
        onStatusChanged: if (status !== FolderListModel.Loading) picker.listedFolder = folder
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            AppButton {
                objectName: "folder-picker-up"
                Layout.preferredWidth: 36
                icon.source: Symbols.source("chevron.up")
                enabled: folders.parentFolder.toString() !== ""
                ToolTip.text: "Enclosing folder"
                ToolTip.visible: hovered
                onClicked: picker.currentFolder = folders.parentFolder
            }
            Label {
                objectName: "folder-picker-path"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: decodeURIComponent(picker.currentFolder.toString().replace(/^file:\/\//, ""))
                elide: Text.ElideMiddle
            }
        }

        Frame {
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 1
            background: Rectangle { color: palette.base; border.color: palette.mid }

            ListView {
                id: list
                objectName: "folder-picker-list"
                anchors.fill: parent
                visible: !picker.reading
                clip: true
                model: folders
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    objectName: "folder-picker-row-" + index
                    width: ListView.view.width
                    text: fileName
                    icon.source: Symbols.source("folder")
                    icon.color: palette.text
                    onClicked: picker.currentFolder = fileUrl
                }
            }
            BusyIndicator {
                objectName: "folder-picker-reading"
                anchors.centerIn: parent
                running: picker.reading
                visible: running
            }
            Label {
                objectName: "folder-picker-empty"
                anchors.centerIn: parent
                visible: !picker.reading && folders.count === 0
                text: "No folders inside"
                color: palette.placeholderText
            }
        }
    }

    footer: DialogButtonBox {
        AppButton {
            text: "Cancel"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        AppButton {
            objectName: "folder-picker-accept"
            text: picker.acceptLabel
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
