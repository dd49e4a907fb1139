import QtQuick
import QtQuick.Layouts
import "../common"

// A dashboard card: a symbol over a title, tinted while hovered.
Rectangle {
    id: card

    property string icon
    // An application's own icon, shown in place of the symbol when set.
    property url iconSource
    property string title
    property string subtitle
    property bool showsDot: false
    // Zoom and Teams: larger fallback symbols and a tighter stack.
    property bool hasAppIcon: false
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
        spacing: card.hasAppIcon ? 4 : 8
        SymbolIcon {
            visible: card.iconSource.toString().length === 0
            Layout.alignment: Qt.AlignHCenter
            name: card.icon
            size: card.hasAppIcon ? 28 : 24
        }
        Image {
            objectName: card.objectName + "-icon"
            visible: card.iconSource.toString().length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            source: card.iconSource
            sourceSize: Qt.size(72, 72)
            fillMode: Image.PreserveAspectFit
        }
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
