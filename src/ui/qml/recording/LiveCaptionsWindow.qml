import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "../common"

// Captions for a meeting or a lecture: a borderless window above the others with the last lines of committed
// text and the tentative words after them. Dragged anywhere to move it, by its corner grip to resize it.
ThemedWindow {
    id: captions
    objectName: "live-captions-window"
    // The recording's live text; the window closes when it goes.
    readonly property QtObject live: liveTexts.captions
    readonly property int fontSize: liveTexts.captionsFontSize
    title: "Live Captions"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 900
    height: metrics.height * 3 + 32
    minimumWidth: 320
    minimumHeight: metrics.height * 2 + 32
    visible: true

    FontMetrics {
        id: metrics
        font: lines.font
    }
    // Whole lines only, the newest at the bottom: the oldest shown line is never cut in half.
    Text {
        id: lines
        objectName: "live-captions-text"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        anchors.rightMargin: 48
        height: Math.max(1, Math.floor((captions.height - 32) / metrics.height)) * metrics.height
        verticalAlignment: Text.AlignBottom
        wrapMode: Text.Wrap
        clip: true
        textFormat: Text.StyledText
        font.pixelSize: captions.fontSize
        lineHeightMode: Text.FixedHeight
        lineHeight: metrics.height
        color: palette.windowText
        text: captions.live ? captions.live.styled(captions.live.committedText, captions.live.tentativeText, palette.placeholderText) : ""
        Accessible.role: Accessible.StaticText
        Accessible.name: captions.live ? captions.live.committedText : ""
    }
    DragHandler {
        target: null
        onActiveChanged: if (active) captions.startSystemMove()
    }
    HeaderCloseButton {
        objectName: "live-captions-close"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        onClicked: if (captions.live) captions.live.captionsShown = false
    }
    Rectangle {
        width: 16
        height: 16
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: "transparent"
        border.color: lines.color
        opacity: 0.4
        DragHandler {
            target: null
            onActiveChanged: if (active) captions.startSystemResize(Qt.RightEdge | Qt.BottomEdge)
        }
    }
}
