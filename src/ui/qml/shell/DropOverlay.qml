import QtQuick
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Covers the window while files are dragged over it.
Rectangle {
    objectName: "drop-overlay"
    color: Qt.rgba(palette.window.r, palette.window.g, palette.window.b, 0.95)

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 30

        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "tray.and.arrow.down.fill"
            size: 100
            color: palette.highlight
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Drop audio or video files here"
            font.pixelSize: Math.round(30 * Theme.textScale)
            font.bold: true
            color: palette.windowText
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Supported formats: mp3, wav, m4a, mp4, mov, etc."
            font.pixelSize: Math.round(20 * Theme.textScale)
            color: Theme.secondaryText
        }
    }
}
