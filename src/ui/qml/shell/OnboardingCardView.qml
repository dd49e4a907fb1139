import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols

// One model of the first-run sheet: its name (with its engine where another card shares it), description
// and size, why it cannot be had or why its download failed, and its download control.
Rectangle {
    id: cardView
    required property var card
    // The model as its buttons name it, with its engine where another card shares its title.
    readonly property string spokenTitle: card.showsEngine ? card.title + " (" + card.engineName + ")" : card.title
    signal downloadClicked()
    signal cancelClicked()


    implicitHeight: row.implicitHeight + 32
    radius: 12
    color: palette.base
    border.color: Theme.separator

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                spacing: 6
                Label {
                    objectName: "card-title"
                    text: cardView.card.title
                    font.pixelSize: Math.round(15 * Theme.textScale)
                    font.weight: Font.DemiBold
                }
                Label {
                    objectName: "card-engine"
                    visible: cardView.card.showsEngine
                    text: cardView.card.engineName
                    font.pixelSize: Math.round(11 * Theme.textScale)
                    color: palette.placeholderText
                }
                Label {
                    visible: cardView.card.isTiny
                    text: "DEMO"
                    font.pixelSize: Math.round(9 * Theme.textScale)
                    font.bold: true
                    color: Theme.warning
                    leftPadding: 5
                    rightPadding: 5
                    topPadding: 2
                    bottomPadding: 2
                    background: Rectangle {
                        radius: height / 2
                        color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.2)
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                text: cardView.card.desc
                font.pixelSize: Math.round(12 * Theme.textScale)
                color: palette.placeholderText
                maximumLineCount: 2
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
            }
            Label {
                objectName: "card-unavailable"
                visible: cardView.card.control === "unavailable"
                Layout.fillWidth: true
                text: "Cannot be downloaded: " + cardView.card.unavailableReason
                font.pixelSize: Math.round(11 * Theme.textScale)
                color: Theme.warning
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "card-download-error"
                visible: cardView.card.downloadError !== "" && cardView.card.control === "download"
                Layout.fillWidth: true
                text: cardView.card.downloadError
                font.pixelSize: Math.round(11 * Theme.textScale)
                color: Theme.destructive
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.topMargin: 2
                spacing: 10
                RowLayout {
                    spacing: 3
                    SymbolIcon {
                        name: "arrow.down.circle"
                        size: Math.round(11 * Theme.textScale)
                        color: palette.placeholderText
                    }
                    Label {
                        text: cardView.card.volumn
                        font.pixelSize: Math.round(11 * Theme.textScale)
                        color: palette.placeholderText
                    }
                }
                Label {
                    visible: cardView.card.isTiny || cardView.card.recommended
                    text: cardView.card.isTiny ? "⚡ Very Fast" : "★ Recommended"
                    font.pixelSize: Math.round(11 * Theme.textScale)
                    color: cardView.card.isTiny ? Theme.success : Theme.warning
                }
            }
        }

        RowLayout {
            visible: cardView.card.control === "progress"
            spacing: 8
            ProgressLine {
                Layout.preferredWidth: 80
                Layout.alignment: Qt.AlignVCenter
                value: cardView.card.progress
            }
            Label {
                Layout.preferredWidth: Math.round(40 * Theme.textScale)
                horizontalAlignment: Text.AlignRight
                text: cardView.card.percentText
                font.pixelSize: Math.round(12 * Theme.textScale)
                font.weight: Font.Medium
                color: palette.placeholderText
            }
        }
        RowLayout {
            visible: cardView.card.control === "preparing"
            spacing: 6
            BusyIndicator {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                running: parent.visible
            }
            Label {
                text: "Preparing..."
                font.pixelSize: Math.round(13 * Theme.textScale)
                font.weight: Font.Medium
                color: palette.placeholderText
            }
        }
        AppButton {
            objectName: "card-cancel"
            visible: cardView.card.control === "progress" || cardView.card.control === "preparing"
            kind: "plain"
            text: "Cancel"
            Accessible.name: "Cancel " + cardView.spokenTitle + " Download"
            font.pixelSize: Math.round(13 * Theme.textScale)
            onClicked: cardView.cancelClicked()
        }
        Label {
            visible: cardView.card.control === "unavailable"
            text: "Unavailable"
            font.pixelSize: Math.round(13 * Theme.textScale)
            color: palette.placeholderText
        }
        AppButton {
            objectName: "card-download"
            visible: cardView.card.control === "download" || cardView.card.control === "downloaded"
            enabled: cardView.card.control === "download"
            kind: cardView.card.control === "downloaded" ? "plain" : "primary"
            text: cardView.card.control === "downloaded" ? "" : "Download"
            // Every card has one: the model's name tells them apart.
            Accessible.name: cardView.card.control === "downloaded" ? cardView.spokenTitle + " Downloaded"
                                                                    : "Download " + cardView.spokenTitle
            font.pixelSize: Math.round(13 * Theme.textScale)
            icon.source: Symbols.source(cardView.card.control === "downloaded" ? "checkmark" : "arrow.down.circle")
            readonly property int iconSize: Math.round((cardView.card.control === "downloaded" ? 18 : 14) * Theme.textScale)
            icon.width: iconSize
            icon.height: iconSize
            icon.color: cardView.card.control === "downloaded" ? Theme.success : textColor
            onClicked: cardView.downloadClicked()
        }
    }
}
