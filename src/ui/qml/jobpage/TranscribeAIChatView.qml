import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The chat pane of a job page: the conversation above, the endpoint menu, prompt field and buttons below.
Item {
    id: root
    required property QtObject chatVM

    implicitWidth: 360
    implicitHeight: 520
    Component.onCompleted: chatVM.selectDefaultInstance()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "emptyState"
                visible: root.chatVM.messages.length === 0
                anchors.centerIn: parent
                width: parent.width
                spacing: 12

                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: "icons/message.svg"
                    sourceSize: Qt.size(48, 48)
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    text: "Select an AI service to start chatting"
                    color: palette.placeholderText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            ListView {
                id: messageList
                objectName: "messageList"
                property int shownCount: 0
                visible: count > 0
                anchors.fill: parent
                anchors.margins: 12
                model: root.chatVM.messages
                spacing: 12
                clip: true
                ScrollBar.vertical: AppScrollBar { objectName: "chat-scroll-bar" }
                // Scroll only when bubbles were added or removed, not when an answer replaces the placeholder.
                onCountChanged: {
                    if (count !== shownCount && shownCount > 0)
                        Qt.callLater(positionViewAtEnd)
                    shownCount = count
                }
                Component.onCompleted: shownCount = count

                delegate: Item {
                    required property var modelData
                    required property int index
                    width: ListView.view.width - 14
                    height: bubble.height

                    Rectangle {
                        id: bubble
                        objectName: "bubble" + index
                        x: modelData.isUser ? parent.width - width : 0
                        width: Math.min(bubbleText.implicitWidth, parent.width * 0.85) + 16
                        height: bubbleText.height + 10
                        radius: 8
                        color: modelData.isUser ? Qt.alpha(Theme.accent, 0.25) : Qt.alpha(Theme.neutral, 0.2)

                        TextEdit {
                            id: bubbleText
                            x: 8
                            y: 5
                            width: bubble.width - 16
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.RichText
                            wrapMode: TextEdit.Wrap
                            text: modelData.html
                            color: palette.text
                            font.italic: !modelData.isUser && modelData.isLoading
                            onLinkActivated: link => Qt.openUrlExternally(link)
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 20
            spacing: 8

            AppButton {
                id: endpointButton
                objectName: "endpointButton"
                // As wide as the service's name, at least as wide as it was designed.
                Layout.preferredWidth: Math.max(100, implicitWidth)
                text: root.chatVM.selectedName
                onClicked: endpointMenu.open()

                FittingMenu {
                    id: endpointMenu
                    objectName: "endpointMenu"
                    y: -height

                    Repeater {
                        model: root.chatVM.instanceNames
                        delegate: MenuItem {
                            required property string modelData
                            required property int index
                            text: modelData
                            onTriggered: root.chatVM.selectInstance(index)
                        }
                    }
                    MenuItem {
                        objectName: "addServiceItem"
                        visible: root.chatVM.instanceNames.length === 0
                        height: visible ? implicitHeight : 0
                        text: "Add Service"
                        onTriggered: root.chatVM.openAIServiceSettings()
                    }
                }
            }

            AppTextField {
                objectName: "promptField"
                Layout.fillWidth: true
                placeholderText: "Ask AI..."
                text: root.chatVM.prompt
                onTextEdited: root.chatVM.prompt = text
                onAccepted: root.chatVM.sendChatMessage()
            }

            RowLayout {
                spacing: 4

                AppButton {
                    objectName: "sendButton"
                    Layout.preferredWidth: 36
                    icon.source: "icons/paperplane.svg"
                    enabled: root.chatVM.canSend
                    onClicked: root.chatVM.sendChatMessage()
                }
                AppButton {
                    objectName: "resetButton"
                    Layout.preferredWidth: 36
                    icon.source: "icons/reset.svg"
                    enabled: root.chatVM.canReset
                    onClicked: root.chatVM.resetConversation()
                }
                AppButton {
                    id: promptsButton
                    objectName: "promptsButton"
                    Layout.preferredWidth: 36
                    visible: root.chatVM.prompts.length > 0
                    icon.source: "icons/promptlist.svg"
                    icon.height: 16
                    onClicked: root.chatVM.showPromptList = !root.chatVM.showPromptList

                    Popup {
                        id: promptList
                        objectName: "promptList"
                        y: -height - 4
                        x: promptsButton.width - width
                        padding: 4
                        background: MenuSurface {}
                        visible: root.chatVM.showPromptList
                        onClosed: root.chatVM.showPromptList = false

                        Column {
                            width: 220
                            Repeater {
                                model: root.chatVM.prompts
                                delegate: Column {
                                    required property var modelData
                                    required property int index
                                    width: 220
                                    ItemDelegate {
                                        objectName: "promptEntry" + index
                                        width: 220
                                        topPadding: 8
                                        bottomPadding: 8
                                        leftPadding: 12
                                        rightPadding: 12
                                        text: modelData.title
                                        // On the list's raised surface, shaded only while pointed at or pressed.
                                        background: Rectangle {
                                            radius: 4
                                            color: parent.down || parent.hovered ? Theme.subtleFill : "transparent"
                                        }
                                        onClicked: {
                                            root.chatVM.sendPromptContent(modelData.content)
                                            root.chatVM.showPromptList = false
                                        }
                                    }
                                    Rectangle { width: 220; height: 1; color: Theme.separator }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
