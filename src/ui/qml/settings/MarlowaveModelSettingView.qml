import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The Parakeet model page: where the models run, with the graphics devices, and the catalogue.
SettingsPage {
    id: view
    objectName: "parakeet-settings"
    required property QtObject page
    title: "Parakeet Settings"

    SettingRow {
        Layout.fillWidth: true
        title: "Compute Unit"
        description: "Choose which hardware to run the ML model on."
        ValuePicker {
            objectName: "compute-units-picker"
            options: view.page.computeUnitOptions
            value: view.page.computeUnits
            onPicked: (value) => view.page.computeUnits = value
        }
    }
    GraphicsDeviceListView { devices: view.page.devices }
    Label { text: "Model List"; font.pixelSize: Math.round(17 * Theme.textScale); font.bold: true }
    ModelListView {
        rows: view.page.rows
        emptyText: "No Parakeet models can be downloaded on this system yet."
        onDownload: (id) => view.page.downloadModel(id)
        onRemove: (id) => view.page.deleteModel(id)
        onOpenFolder: (id) => view.page.openModelFolder(id)
    }
}
