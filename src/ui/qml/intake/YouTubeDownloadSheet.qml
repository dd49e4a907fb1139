import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common/Symbols.js" as Symbols
import "../common"

// Links to web videos, one per line, fetched as audio or video; each valid link becomes a download job.
Pane {
    id: sheet
    objectName: "url-sheet"

    required property QtObject viewModel
    readonly property string title: "Download from URLs"
    implicitWidth: 500
    padding: 20

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        Label { text: sheet.title; font.pixelSize: Math.round(22 * Theme.textScale); font.bold: true }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label { Layout.fillWidth: true; wrapMode: Text.Wrap; font.pixelSize: Math.round(12 * Theme.textScale); color: Theme.secondaryText; text: "- Also supports TikTok, Instagram, Facebook and hundreds of other sites." }
            Label { Layout.fillWidth: true; wrapMode: Text.Wrap; font.pixelSize: Math.round(12 * Theme.textScale); color: Theme.secondaryText; text: "- Enter one URL per line starting with https:// for batch downloading." }
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label { text: "URLs (one per line):"; font.pixelSize: Math.round(11 * Theme.textScale); color: Theme.secondaryText }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 150
                TextArea {
                    objectName: "url-text"
                    Accessible.name: "URLs"
                    // Links hold no tabs, so Tab moves on, as in every other field.
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    text: sheet.viewModel.urlString
                    onTextChanged: sheet.viewModel.urlString = text
                    font.family: "monospace"
                    background: Rectangle { radius: 6; color: palette.base; border.color: Theme.separator }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            SegmentedControl {
                enabled: sheet.viewModel.urlString.length > 0
                namePrefix: "media-kind-"
                options: ["Audio", "Video"]
                value: sheet.viewModel.isVideo ? "Video" : "Audio"
                onPicked: (value) => sheet.viewModel.isVideo = value === "Video"
            }
            Item { Layout.fillWidth: true }
            Label {
                text: "<u>Youtube Settings</u>"
                color: Theme.accent
                ToolTip.text: "YouTube Settings"
                ToolTip.visible: settingsHover.hovered
                HoverHandler { id: settingsHover }
                TapHandler { onTapped: sheet.viewModel.openYouTubeSettings() }
            }
        }
        Label {
            visible: sheet.viewModel.isVideo
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(12 * Theme.textScale)
            color: Theme.secondaryText
            text: "The system will automatically pick the best format for you (prefers 720p H.264 or best available)."
        }
        Label { Layout.fillWidth: true; wrapMode: Text.Wrap; font.pixelSize: Math.round(12 * Theme.textScale); color: Theme.secondaryText; text: sheet.viewModel.statusText }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "url-add"
                icon.source: Symbols.source("plus.circle.fill")
                text: "" + sheet.viewModel.addButtonTitle
                highlighted: true
                enabled: sheet.viewModel.validCount > 0
                onClicked: sheet.viewModel.addDownloadsToQueue()
            }
            AppButton { text: "Cancel"; onClicked: mainWindowVM.closeDownloadSheet() }
        }
    }
}
