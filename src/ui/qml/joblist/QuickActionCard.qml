import QtQuick
import QtQuick.Layouts
import "../common"

// A dashboard card: a symbol over a title, tinted while hovered.
Rectangle {
    id: card

    property string icon
    property string title
    property string subtitle
    property bool showsDot: false
    signal clicked

    readonly property bool dark: palette.window.hslLightness < 0.5
    implicitHeight: 120
    radius: 12
    color: hover.hovered ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.15)
                         : dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.05)
    border.width: 1
    border.color: dark ? Qt.rgba(1, 1, 1, hover.hovered ? 0.2 : 0.1) : Qt.rgba(0, 0, 0, hover.hovered ? 0.2 : 0.1)

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: card.icon; size: 24 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: card.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: palette.windowText
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 18
                visible: card.subtitle.length > 0
                text: card.subtitle
                font.pixelSize: 11
                color: "gray"
            }
        }
    }
    PulsingDotView {
        visible: card.showsDot
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: card.clicked() }
}
