import QtQuick
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// A dashboard card: a symbol over a title, tinted while hovered. A button on the accessibility bus;
// Tab reaches it and Space or Enter clicks it.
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

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: card.clicked()
    Keys.onSpacePressed: card.clicked()
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()

    implicitHeight: 120
    radius: 12
    color: hover.hovered ? Qt.rgba(palette.highlight.r, palette.highlight.g, palette.highlight.b, 0.15)
                         : Theme.subtleFill
    border.width: 1
    border.color: hover.hovered ? Theme.controlBorder : Theme.separator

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
            // Within the card: a long title at a large text size wraps.
            Layout.maximumWidth: card.width - 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: card.title
            font.pixelSize: Math.round(14 * Theme.textScale)
            font.weight: Font.DemiBold
            color: palette.windowText
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                // Just under the title at any text size.
                y: parent.height
                visible: card.subtitle.length > 0
                text: card.subtitle
                font.pixelSize: Math.round(11 * Theme.textScale)
                color: Theme.secondaryText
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
