import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The Sottovox model page: the outdated-models notice, where the models run, the temperature (stored when
// the slider is let go), Reset to Defaults, and the catalogue.
SettingsPage {
    id: view
    objectName: "sottovox-settings"
    required property QtObject page
    title: "Sottovox"
    notice: view.page.showUpgradeNotice ? upgradeNotice : null

    Component {
        id: upgradeNotice
        Rectangle {
            objectName: "upgrade-notice"
            implicitHeight: noticeColumn.implicitHeight + 24
            radius: 8
            color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.1)
            border.color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.3)
            ColumnLayout {
                id: noticeColumn
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                RowLayout {
                    SymbolIcon { name: "exclamationmark.triangle"; color: Theme.warning; size: 14 }
                    Label { text: "Model Updates Available"; font.bold: true }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                    text: "Some of your downloaded models have outdated configurations. Please remove and re-download them to use the latest improvements."
                }
                Label { objectName: "upgrade-list"; text: view.page.upgradeList; font.pixelSize: Math.round(11 * Theme.textScale); color: Theme.secondaryText }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 12
        spacing: 20
        SettingRow {
            Layout.fillWidth: true
            title: "Audio Encoder"
            description: "Choose how audio is encoded before transcription"
            ValuePicker {
                objectName: "encoder-picker"
                options: view.page.computeUnitOptions
                value: view.page.audioEncoder
                onPicked: (value) => view.page.audioEncoder = value
            }
        }
        SettingRow {
            Layout.fillWidth: true
            title: "Text Decoder"
            description: "Choose decoding method for generated text"
            ValuePicker {
                objectName: "decoder-picker"
                options: view.page.computeUnitOptions
                value: view.page.textDecoder
                onPicked: (value) => view.page.textDecoder = value
            }
        }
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
                Label { objectName: "temperature-text"; text: view.page.temperatureText }
            }
        }
        AppButton { objectName: "reset-defaults"; text: "Reset to Defaults"; onClicked: view.page.resetToDefaults() }
    }
    Label { text: "Model List"; font.pixelSize: Math.round(17 * Theme.textScale); font.bold: true }
    ModelListView {
        rows: view.page.rows
        emptyText: "No Sottovox models can be downloaded on this system yet."
        onDownload: (id) => view.page.downloadModel(id)
        onRemove: (id) => view.page.deleteModel(id)
        onOpenFolder: (id) => view.page.openModelFolder(id)
    }
}
