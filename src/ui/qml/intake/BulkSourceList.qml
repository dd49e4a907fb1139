import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// What the bulk sheet will transcribe: the chosen files, or the folder and the media found in it, or
// an empty state that says how to choose them.
ColumnLayout {
    id: list
    objectName: "bulk-source-list"

    required property QtObject viewModel
    readonly property bool folderMode: viewModel.sourceType === "Folder"
    readonly property bool hasFolder: viewModel.selectedFolder.length > 0
    readonly property bool hasFiles: viewModel.fileRows.length > 0
    readonly property color secondary: Theme.secondaryText
    readonly property color softFill: Theme.subtleFill
    spacing: 8

    component EmptyState: Rectangle {
        id: empty
        property string symbol
        property string title
        property string hint
        property int symbolSize: 48
        property int inset: 40
        Layout.fillWidth: true
        implicitHeight: emptyColumn.implicitHeight + 2 * empty.inset
        radius: 8
        color: list.softFill
        ColumnLayout {
            id: emptyColumn
            anchors.centerIn: parent
            spacing: 12
            SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: empty.symbol; size: empty.symbolSize; color: list.secondary }
            Label { Layout.alignment: Qt.AlignHCenter; text: empty.title; color: list.secondary; font.weight: Font.DemiBold }
            Label { Layout.alignment: Qt.AlignHCenter; text: empty.hint; color: list.secondary; font.pixelSize: Math.round(11 * Theme.textScale); horizontalAlignment: Text.AlignHCenter }
        }
    }

    EmptyState {
        objectName: "bulk-no-folder"
        visible: list.folderMode && !list.hasFolder
        symbol: "folder.badge.plus"
        title: "No folder selected"
        hint: "Click 'Select Folder' button or drag and drop a folder here"
    }
    EmptyState {
        objectName: "bulk-no-files"
        visible: !list.folderMode && !list.hasFiles
        symbol: "doc.badge.plus"
        title: "No files selected"
        hint: "Click 'Select Files' button or drag and drop files here"
    }

    Rectangle {
        objectName: "bulk-folder-box"
        visible: list.folderMode && list.hasFolder
        Layout.fillWidth: true
        implicitHeight: folderRow.implicitHeight + 24
        radius: 8
        color: list.softFill
        RowLayout {
            id: folderRow
            anchors.fill: parent
            anchors.margins: 12
            SymbolIcon { name: "folder.fill"; color: list.palette.highlight }
            Label { Layout.fillWidth: true; textFormat: Text.PlainText; text: list.viewModel.selectedFolder; font.weight: Font.DemiBold; elide: Text.ElideMiddle }
        }
    }
    EmptyState {
        objectName: "bulk-folder-empty"
        visible: list.folderMode && list.hasFolder && !list.hasFiles
        symbol: "exclamationmark.triangle"
        symbolSize: 36
        inset: 30
        title: "No media files found in folder"
        hint: "This folder doesn't contain any supported audio or video files"
    }

    Rectangle {
        objectName: "bulk-file-box"
        visible: list.hasFiles && (!list.folderMode || list.hasFolder)
        Layout.fillWidth: true
        implicitHeight: filesColumn.implicitHeight + 24
        radius: 8
        color: Theme.content
        ColumnLayout {
            id: filesColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            spacing: 8
            Label { objectName: "bulk-file-heading"; text: list.viewModel.fileListHeading; font.weight: Font.DemiBold }
            Repeater {
                model: list.viewModel.fileRows
                delegate: Rectangle {
                    required property var modelData
                    Layout.fillWidth: true
                    implicitHeight: fileRow.implicitHeight + 8
                    radius: 6
                    color: list.softFill
                    RowLayout {
                        id: fileRow
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        SymbolIcon { name: "doc.fill"; color: list.secondary; size: 12 }
                        Label { Layout.fillWidth: true; textFormat: Text.PlainText; text: modelData.text; font.pixelSize: Math.round(11 * Theme.textScale); elide: Text.ElideMiddle }
                        AppToolButton {
                            visible: !list.folderMode
                            flat: true
                            text: "Remove " + modelData.text
                            implicitHeight: 20
                            contentItem: SymbolIcon { name: "xmark.circle.fill"; color: list.secondary; size: 12 }
                            onClicked: list.viewModel.removeSelectedFile(modelData.url)
                        }
                    }
                }
            }
        }
    }
}
