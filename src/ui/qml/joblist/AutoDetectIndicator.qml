import QtQuick
import QtQuick.Layouts
import Scrivora.Ui 1.0

// "Auto-detecting": a green dot whose ring keeps growing out of it and fading.
Rectangle {
    objectName: "auto-detect-indicator"
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: 6
    color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.1)

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4

        Item {
            implicitWidth: 8
            implicitHeight: 8
            Rectangle { anchors.fill: parent; radius: 4; color: Theme.success }
            Rectangle {
                id: ring
                anchors.fill: parent
                radius: 4
                color: "transparent"
                border.color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.5)
                border.width: 2
                ParallelAnimation on scale {
                    loops: Animation.Infinite
                    NumberAnimation { target: ring; property: "scale"; from: 1; to: 1.8; duration: 1500; easing.type: Easing.OutQuad }
                    NumberAnimation { target: ring; property: "opacity"; from: 1; to: 0; duration: 1500; easing.type: Easing.OutQuad }
                }
            }
        }
        Text { text: "Auto-detecting"; font.pixelSize: Math.round(11 * Theme.textScale); font.weight: Font.Medium; color: Theme.success }
    }
}
