import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The whisper.cpp model page: GPU use with the graphics devices, temperature, decoding strategy with the beam size for beam
// search, and the ggml catalogue with its downloads.
SettingsPage {
    id: view
    objectName: "whispercpp-settings"
    required property QtObject page
    title: ""

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        RowLayout {
            Layout.bottomMargin: 5
            Label { text: "Whisper.cpp Models"; font.pixelSize: Math.round(22 * Theme.textScale); font.bold: true }
            Label {
                text: "BETA"
                color: Theme.onAccent
                font.pixelSize: Math.round(11 * Theme.textScale)
                font.weight: Font.DemiBold
                leftPadding: 8; rightPadding: 8; topPadding: 4; bottomPadding: 4
                background: Rectangle { color: Theme.warning; radius: 4 }
            }
        }
        Label {
            Layout.fillWidth: true
            text: "Whisper.cpp models support more formats including distilled and custom models."
            wrapMode: Text.WordWrap
            color: Theme.secondaryText
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 20
        SettingRow {
            Layout.fillWidth: true
            title: "Use GPU"
            description: "Enable GPU acceleration for Whisper.cpp models when available."
            AppSwitch {
                objectName: "gpu-switch"
                checked: view.page.useGPU
                onToggled: view.page.useGPU = checked
            }
        }
        GraphicsDeviceListView { devices: view.page.devices }
        SettingRow {
            Layout.fillWidth: true
            title: "Temperature"
            description: "Controls randomness of the output (0 = deterministic, higher = more diverse)"
            ColumnLayout {
                AppSlider {
                    objectName: "temperature-slider"
                    implicitWidth: 200
                    from: 0; to: 1; stepSize: 0.1
                    snapMode: Slider.SnapAlways
                    value: view.page.temperature
                    onMoved: view.page.temperature = value
                    onPressedChanged: if (!pressed) view.page.commitTemperature()
                }
                Label { objectName: "temperature-text"; text: view.page.temperatureText; font.pixelSize: Math.round(11 * Theme.textScale); color: Theme.secondaryText }
            }
        }
        SettingRow {
            Layout.fillWidth: true
            title: "Decoding Strategy"
            description: "Choose between greedy decoding (fast) or beam search (more accurate, slower)."
            SegmentedControl {
                namePrefix: "strategy-"
                options: [{ value: "greedy", label: "Greedy" }, { value: "beam", label: "Beam Search" }]
                value: view.page.strategy
                onPicked: (value) => view.page.strategy = value
            }
        }
        SettingRow {
            objectName: "beam-size-row"
            Layout.fillWidth: true
            visible: view.page.showBeamSize
            title: "Beam Size"
            description: "Number of beams to use for beam search (higher = more accurate, slower)."
            ColumnLayout {
                AppSlider {
                    objectName: "beam-size-slider"
                    implicitWidth: 200
                    from: 1; to: 5; stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: view.page.beamSize
                    onMoved: view.page.beamSize = Math.round(value)
                    onPressedChanged: if (!pressed) view.page.commitBeamSize()
                }
                Label { text: view.page.beamSize; font.pixelSize: Math.round(11 * Theme.textScale); color: Theme.secondaryText }
            }
        }
    }
    Label { text: "Model List"; font.pixelSize: Math.round(17 * Theme.textScale); font.bold: true }
    ModelListView {
        rows: view.page.rows
        folderNeedsRow: false
        barWhileDownloading: true
        onDownload: (id) => view.page.downloadModel(id)
        onRemove: (id) => view.page.deleteModel(id)
        onOpenFolder: view.page.openModelFolder()
    }
}
