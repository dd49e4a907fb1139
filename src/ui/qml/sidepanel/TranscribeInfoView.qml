import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0

// The Info tab: the job's title, description and metadata, read only.
ScrollView {
    id: view
    objectName: "info-tab"

    property QtObject panelVM
    readonly property QtObject tabVM: panelVM ? panelVM.makeTabVM(4, view) : null

    contentWidth: availableWidth

    ColumnLayout {
        width: view.availableWidth - 32
        x: 16
        y: 16
        spacing: 16

        ColumnLayout {
            spacing: 8
            Label { text: "Title"; font.bold: true; color: palette.placeholderText }
            TextEdit {
                objectName: "info-title"
                Layout.fillWidth: true
                text: view.tabVM ? view.tabVM.title : ""
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: palette.text
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: palette.mid }
        ColumnLayout {
            spacing: 8
            Label { text: "Description"; font.bold: true; color: palette.placeholderText }
            Label {
                Layout.fillWidth: true
                text: view.tabVM ? view.tabVM.desc : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: palette.mid }
        ColumnLayout {
            spacing: 12
            Label { text: "Metadata"; font.bold: true; color: palette.placeholderText }
            Repeater {
                model: view.tabVM ? view.tabVM.rows : []
                RowLayout {
                    objectName: "info-row-" + modelData.label
                    Layout.fillWidth: true
                    Label { text: modelData.label; color: palette.placeholderText }
                    Item { Layout.fillWidth: true }
                    Label { text: modelData.value; textFormat: Text.PlainText }
                }
            }
            ColumnLayout {
                visible: view.tabVM !== null && view.tabVM.sourceUrl !== ""
                spacing: 4
                Label { text: "Source URL:"; color: palette.placeholderText }
                TextEdit {
                    Layout.fillWidth: true
                    text: view.tabVM ? view.tabVM.sourceUrl : ""
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    font.pixelSize: Math.round(12 * Theme.textScale)
                    color: palette.text
                }
            }
        }
    }
}
