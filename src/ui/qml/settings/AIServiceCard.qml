import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import QtQuick.Layouts
import "../common"

// One endpoint: icon, name, open/close and delete; when open, the rows its provider needs.
Rectangle {
    id: root

    property QtObject card
    // Whether the key waits for the keyring, or where it is kept in its place.
    property string keyringNote

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.cardFill
    border.color: Qt.alpha(Theme.neutral, 0.2)
    border.width: 1

    // One width for the labels of every row, grown with the text so the longest is whole at any size.
    component RowLabel: Label {
        Layout.preferredWidth: Math.ceil(100 * Theme.textScale)
        horizontalAlignment: Text.AlignRight
    }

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
                objectName: "service-header"
                anchors.fill: parent
                onClicked: root.card.toggleExpanded()
            }

            RowLayout {
                id: header
                anchors.fill: parent
                spacing: 12

                Image {
                    objectName: "service-icon"
                    Layout.preferredWidth: 25
                    Layout.preferredHeight: 25
                    source: "icons/" + root.card.icon + ".svg"
                    sourceSize: Qt.size(50, 50)
                    fillMode: Image.PreserveAspectFit
                }
                AppTextField {
                    objectName: "service-name"
                    Accessible.name: "Instance Name"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 250
                    placeholderText: "Instance Name"
                    font.bold: true
                    inputMethodHints: Qt.ImhNoPredictiveText
                    text: root.card.name
                    onTextEdited: root.card.setName(text)
                }
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "service-toggle"
                    icon.source: root.card.expanded ? "icons/chevron.up.svg" : "icons/chevron.down.svg"
                    Accessible.name: root.card.expanded ? "Hide Service" : "Show Service"
                    onClicked: root.card.toggleExpanded()
                }
                AppToolButton {
                    objectName: "service-delete"
                    text: "Delete Service"
                    symbol: "trash"
                    kind: "destructive"
                    onClicked: root.card.remove()
                }
            }
        }

        ColumnLayout {
            objectName: "service-details"
            visible: root.card.expanded
            Layout.fillWidth: true
            spacing: 12

            RowLayout {
                spacing: 12
                RowLabel { text: "Default" }
                AppSwitch {
                    objectName: "service-default"
                    Accessible.name: "Default"
                    checked: root.card.isDefault
                    onToggled: root.card.setIsDefault(checked)
                }
                Item { Layout.fillWidth: true }
            }

            RowLayout {
                objectName: "service-url-row"
                visible: root.card.hasUrlRow
                spacing: 12
                RowLabel { text: "Server URL" }
                AppTextField {
                    objectName: "service-url"
                    Accessible.name: "Server URL"
                    Layout.fillWidth: true
                    placeholderText: "Enter Server URL"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
                    text: root.card.url
                    onTextEdited: root.card.setUrl(text)
                }
            }

            RowLayout {
                spacing: 12
                RowLabel { text: "Model Name" }
                AppComboBox {
                    objectName: "service-model-menu"
                    Accessible.name: "Model Name"
                    visible: root.card.modelControl !== "text"
                    implicitContentWidthPolicy: ComboBox.WidestText
                    model: root.card.modelOptions
                    currentIndex: root.card.modelIndex
                    enabled: root.card.modelMenuEnabled
                    onActivated: (index) => root.card.chooseModel(index)
                }
                ToolButton {
                    objectName: "service-refresh"
                    visible: root.card.modelControl === "fetched"
                    enabled: !root.card.loading
                    icon.source: root.card.loading ? "" : "icons/arrow.clockwise.svg"
                    ToolTip.visible: hovered
                    ToolTip.text: root.card.refreshHelp
                    Accessible.name: "Refresh Models"
                    Accessible.description: root.card.refreshHelp
                    onClicked: root.card.refresh()

                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        visible: root.card.loading
                        running: visible
                    }
                }
                AppTextField {
                    objectName: "service-model-field"
                    Accessible.name: "Model Name"
                    visible: root.card.modelControl === "text"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 300
                    placeholderText: "Enter Model Name"
                    inputMethodHints: Qt.ImhNoPredictiveText
                    text: root.card.model
                    onTextEdited: root.card.setModel(text)
                }
                Item { Layout.fillWidth: true }
            }

            RowLayout {
                objectName: "service-key-row"
                visible: root.card.hasKeyRow
                spacing: 12
                RowLabel { text: "API Key" }
                AppTextField {
                    objectName: "service-key"
                    label: "API Key"
                    Layout.preferredWidth: 300
                    placeholderText: "Enter API Key"
                    echoMode: root.card.keyShown ? TextInput.Normal : TextInput.Password
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhHiddenText
                    text: root.card.apiKey
                    onTextEdited: root.card.setApiKey(text)
                }
                AppToolButton {
                    objectName: "service-key-toggle"
                    symbol: root.card.keyShown ? "eye.slash.fill" : "eye.fill"
                    text: root.card.keyShown ? "Hide API Key" : "Show API Key"
                    onClicked: root.card.toggleKeyShown()
                }
                Item { Layout.fillWidth: true }
            }
            // Below the field, so the field stays where the user is about to click when the note comes.
            InfoNote {
                objectName: "service-key-keyring"
                visible: root.card.hasKeyRow && root.keyringNote !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 100 + 12
                text: root.keyringNote
            }
        }
    }
}
