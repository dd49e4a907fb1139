import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The job's waveform under the player: the segments as blocks over it, the playhead, the current
// segment marked. Click seeks; drag a block's edge or the block (Shift: no snapping); the wheel scrolls,
// Ctrl+wheel zooms. Keys, while the timeline has the focus: Left and Right pick the previous and next
// segment, Enter moves the playhead to its start, + and - zoom, 0 shows the whole file, Page Up and Page
// Down scroll; anywhere but in a text
// field: Alt+Left and Alt+Right move the current segment's start by 50 ms, Alt+Shift its end.
Rectangle {
    id: root
    required property QtObject timeline
    readonly property bool typing: activeFocusItem !== null && "cursorPosition" in activeFocusItem
    readonly property Item activeFocusItem: Window.activeFocusItem

    implicitHeight: 150
    color: Theme.content
    Component.onCompleted: if (visible) root.timeline.ensureLoaded()
    onVisibleChanged: if (visible) root.timeline.ensureLoaded()

    Shortcut {
        sequence: "Alt+Left"
        enabled: root.visible && !root.typing
        onActivated: root.timeline.nudge(false, -0.05)
    }
    Shortcut {
        sequence: "Alt+Right"
        enabled: root.visible && !root.typing
        onActivated: root.timeline.nudge(false, 0.05)
    }
    Shortcut {
        sequence: "Alt+Shift+Left"
        enabled: root.visible && !root.typing
        onActivated: root.timeline.nudge(true, -0.05)
    }
    Shortcut {
        sequence: "Alt+Shift+Right"
        enabled: root.visible && !root.typing
        onActivated: root.timeline.nudge(true, 0.05)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 4
            Label {
                text: "Timeline"
                font.bold: true
            }
            Label {
                objectName: "timeline-message"
                Layout.fillWidth: true
                text: root.timeline.state === "loading" ? "Reading the waveform…" : root.timeline.message
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: root.timeline.state === "empty" ? Theme.destructive : Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppToolButton {
                objectName: "timeline-zoom-out"
                symbol: "minus.circle"
                enabled: root.timeline.canZoomOut
                ToolTip.visible: hovered
                ToolTip.text: "Zoom Out"
                onClicked: root.timeline.zoomOut()
            }
            AppToolButton {
                objectName: "timeline-zoom-in"
                symbol: "plus"
                enabled: root.timeline.canZoomIn
                ToolTip.visible: hovered
                ToolTip.text: "Zoom In"
                onClicked: root.timeline.zoomIn()
            }
            AppToolButton {
                objectName: "timeline-whole-file"
                display: AbstractButton.TextOnly
                text: "Whole File"
                enabled: root.timeline.canZoomOut
                onClicked: root.timeline.showAll()
            }
        }

        TimelineCanvas {
            id: canvas
            objectName: "timeline-canvas"
            Layout.fillWidth: true
            Layout.fillHeight: true
            timeline: root.timeline
            waveColor: Qt.alpha(palette.windowText, 0.5)
            blockColor: Theme.neutral
            currentColor: Theme.accent
            textColor: palette.windowText
            warningColor: Theme.warning
            font: Theme.font

            Accessible.role: Accessible.List
            Accessible.name: "Timeline"
            Accessible.focusable: true

            Keys.onPressed: (event) => {
                const across = root.timeline.secondsAcross
                if (event.modifiers & (Qt.AltModifier | Qt.ControlModifier))
                    return
                if (event.key === Qt.Key_Left)
                    root.timeline.selectNeighbour(-1)
                else if (event.key === Qt.Key_Right)
                    root.timeline.selectNeighbour(1)
                else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                    root.timeline.seekToCurrent()
                else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal)
                    root.timeline.zoomIn()
                else if (event.key === Qt.Key_Minus)
                    root.timeline.zoomOut()
                else if (event.key === Qt.Key_0)
                    root.timeline.showAll()
                else if (event.key === Qt.Key_PageUp)
                    root.timeline.scrollBy(-0.8 * across)
                else if (event.key === Qt.Key_PageDown)
                    root.timeline.scrollBy(0.8 * across)
                else
                    return
                event.accepted = true
            }

            // The segments as the accessibility bus lists them, each placed where its block is.
            Repeater {
                model: root.timeline.segmentNames
                delegate: Item {
                    required property var modelData
                    required property int index
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name
                    Accessible.description: modelData.description
                    Accessible.selected: index === root.timeline.currentIndex
                }
            }

            Rectangle {
                objectName: "timeline-playhead"
                readonly property real at: (root.timeline.playhead - root.timeline.viewStart)
                                           / root.timeline.secondsAcross * canvas.width
                x: at - width / 2
                width: 2
                height: canvas.height
                visible: root.timeline.secondsAcross > 0 && at >= 0 && at <= canvas.width
                color: Theme.destructive
            }

            FocusRing { shown: canvas.activeFocus }
        }
    }
}
