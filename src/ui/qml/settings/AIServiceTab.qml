import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common/Symbols.js" as Symbols
import "../common"

// The AI Service page: add endpoints of a chosen provider, edit them on their cards, mark one default,
// delete them. Each presentation gets its own state from aiSettingsVM and asks the local servers for
// their models when it is shown.
ScrollView {
    id: tab
    objectName: "ai-service-tab"
    implicitWidth: 640
    implicitHeight: 600
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    readonly property QtObject viewModel: aiSettingsVM.makeServiceTab()

    Component.onCompleted: viewModel.fetchAllLocalModels()

    ColumnLayout {
        width: tab.availableWidth
        spacing: 16

        Label {
            Layout.topMargin: 16
            Layout.leftMargin: 16
            Layout.bottomMargin: 12
            text: "AI Service Instances"
            font.pointSize: 17 * Theme.textScale
            font.bold: true
        }

        RowLayout {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            spacing: 12

            Label {
                text: "Provider"
                font.bold: true
            }
            AppComboBox {
                objectName: "service-provider"
                Accessible.name: "Provider"
                model: tab.viewModel.availableProviders
                currentIndex: model.indexOf(tab.viewModel.selectedProvider)
                onActivated: (index) => tab.viewModel.selectedProvider = model[index]
            }
            AppButton {
                objectName: "service-add"
                highlighted: true
                icon.source: Symbols.source("plus.circle.fill")
                text: "Add"
                onClicked: tab.viewModel.addServiceInstance()
            }
            Item { Layout.fillWidth: true }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 12

            Repeater {
                model: tab.viewModel.cards
                delegate: AIServiceCard {
                    required property QtObject modelData
                    required property int index
                    objectName: "service-card" + index
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Layout.bottomMargin: 6
                    card: modelData
                    keyringNote: tab.viewModel.keyring.text
                }
            }
        }

        Item { Layout.preferredHeight: 16 }
    }
}
