import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// One saved prompt: its title, and when open an editor for its text. Every keystroke is saved.
Rectangle {
    id: card

    property QtObject page
    property QtObject prompt
    // Numbers the controls' names, so each card's can be found.
    property int cardIndex
    readonly property bool expanded: page.expandedPrompts.indexOf(prompt.id) >= 0

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.cardFill
    border.color: Qt.alpha(Theme.neutral, 0.2)
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        // A click on the header's empty space opens or closes the card; its controls take their own.
        Item {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight

            MouseArea {
                objectName: "prompt-header" + card.cardIndex
                anchors.fill: parent
                onClicked: card.page.toggleExpanded(card.prompt.id)
            }

            RowLayout {
                id: header
                anchors.fill: parent
                spacing: 8

                AppTextField {
                    objectName: "prompt-title" + card.cardIndex
                    Layout.fillWidth: true
                    Layout.maximumWidth: 250
                    placeholderText: "Prompt Title"
                    text: card.prompt.title
                    onTextEdited: card.page.setTitle(card.prompt, text)
                }
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "prompt-toggle" + card.cardIndex
                    icon.source: card.expanded ? "icons/chevron.up.svg" : "icons/chevron.down.svg"
                    Accessible.name: card.expanded ? "Hide Prompt" : "Show Prompt"
                    onClicked: card.page.toggleExpanded(card.prompt.id)
                }
                AppToolButton {
                    objectName: "prompt-delete" + card.cardIndex
                    symbol: "trash"
                    kind: "destructive"
                    text: "Delete Prompt"
                    onClicked: card.page.deletePrompt(card.prompt)
                }
            }
        }

        ScrollView {
            objectName: "prompt-content-area" + card.cardIndex
            visible: card.expanded
            Layout.fillWidth: true
            Layout.preferredHeight: 100
            contentWidth: availableWidth

            TextArea {
                objectName: "prompt-content" + card.cardIndex
                Accessible.name: "Prompt"
                text: card.prompt.content
                wrapMode: TextEdit.Wrap
                padding: 8
                onTextChanged: if (text !== card.prompt.content) card.page.setContent(card.prompt, text)
                background: Rectangle {
                    radius: 8
                    color: Theme.content
                    border.color: Qt.alpha(Theme.neutral, 0.5)
                    border.width: 1
                }
            }
        }
    }
}
