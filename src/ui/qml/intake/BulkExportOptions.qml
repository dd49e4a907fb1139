import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols

// The bulk sheet's export formats and export location.
ColumnLayout {
    id: options
    objectName: "bulk-export-options"

    required property QtObject viewModel
    signal chooseLocation
    spacing: 12

    Label { text: "Export Formats"; font.weight: Font.DemiBold }
    // Eight switches wrap onto a second row where large text leaves no room for one.
    Flow {
        Layout.fillWidth: true
        spacing: 15
        Repeater {
            model: options.viewModel.formatLabels
            delegate: AppSwitch {
                required property string modelData
                required property int index
                objectName: "bulk-format-" + modelData
                text: modelData
                checked: options.viewModel.formatStates[index]
                onToggled: options.viewModel.setExportFormat(index, checked)
            }
        }
    }
    Rectangle { Layout.fillWidth: true; Layout.topMargin: 4; Layout.bottomMargin: 4; implicitHeight: 1; color: palette.mid }
    ColumnLayout {
        spacing: 8
        Layout.fillWidth: true
        Label { text: "Export Location"; font.weight: Font.DemiBold }
        Label { text: "Choose where to save the exported transcription files"; font.pixelSize: Math.round(11 * Theme.textScale); color: Theme.secondaryText }
        AppSwitch {
            objectName: "bulk-export-to-source"
            text: "Export to source location (same folder as media files)"
            checked: options.viewModel.exportToSourceLocation
            onToggled: options.viewModel.exportToSourceLocation = checked
        }
        AppButton {
            objectName: "bulk-select-location"
            visible: !options.viewModel.exportToSourceLocation && options.viewModel.customExportLocation.length === 0
            highlighted: true
            icon.source: Symbols.source("folder.badge.plus")
            text: "Select Export Location"
            onClicked: options.chooseLocation()
        }
        RowLayout {
            visible: !options.viewModel.exportToSourceLocation && options.viewModel.customExportLocation.length > 0
            Layout.fillWidth: true
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: locationRow.implicitHeight + 16
                radius: 6
                color: Theme.subtleFill
                RowLayout {
                    id: locationRow
                    anchors.fill: parent
                    anchors.margins: 8
                    SymbolIcon { name: "folder.fill"; color: options.palette.highlight }
                    Label { objectName: "bulk-location-path"; Layout.fillWidth: true; textFormat: Text.PlainText; text: options.viewModel.customExportLocation; font.pixelSize: Math.round(11 * Theme.textScale); elide: Text.ElideMiddle }
                }
            }
            AppButton { text: "Change Folder"; icon.source: Symbols.source("folder"); onClicked: options.chooseLocation() }
        }
    }
}
