import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../common"

// The header row of the export sheets: the sheet's title and a close button.
Pane {
    id: header

    property alias title: titleLabel.text
    property alias closeObjectName: closeButton.objectName
    signal closeClicked()

    padding: 12
    background: Rectangle { color: header.palette.alternateBase }

    RowLayout {
        anchors.fill: parent

        Label {
            id: titleLabel
            font.pointSize: Qt.application.font.pointSize + 6
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
        }
        Item { Layout.fillWidth: true }
        HeaderCloseButton {
            id: closeButton
            onClicked: header.closeClicked()
        }
    }
}
