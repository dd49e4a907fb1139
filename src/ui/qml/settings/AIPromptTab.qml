import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols

// The AI Prompt page: add a prompt by title, open a card to write its text, rename or delete it.
// Each presentation gets its own state from aiSettingsVM; the default prompts are put in on first show.
ScrollView {
    id: tab
    objectName: "ai-prompt-tab"
    implicitWidth: 600
    implicitHeight: 600
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    readonly property QtObject viewModel: aiSettingsVM.makePromptTab()

    Component.onCompleted: viewModel.insertDefaultPromptsIfNeeded()

    ColumnLayout {
        width: tab.availableWidth
        spacing: 16

        Label {
            Layout.topMargin: 16
            Layout.leftMargin: 16
            Layout.bottomMargin: 12
            text: "AI Prompts"
            font.pointSize: 17 * Theme.textScale
            font.bold: true
        }

        RowLayout {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            spacing: 12

            AppTextField {
                objectName: "prompt-new-title"
                Layout.fillWidth: true
                Layout.maximumWidth: 300
                placeholderText: "New Prompt Title"
                text: tab.viewModel.newTitle
                onTextEdited: tab.viewModel.newTitle = text
            }
            AppButton {
                objectName: "prompt-add"
                highlighted: true
                icon.source: Symbols.source("plus.circle.fill")
                text: "Add"
                Accessible.name: "Add Prompt"
                onClicked: tab.viewModel.addPrompt()
            }
            Item { Layout.fillWidth: true }
        }

        Repeater {
            model: tab.viewModel.prompts
            delegate: AIPromptCard {
                required property QtObject modelData
                required property int index
                objectName: "prompt-card" + index
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                page: tab.viewModel
                prompt: modelData
                cardIndex: index
            }
        }

        Item { Layout.preferredHeight: 16 }
    }
}
