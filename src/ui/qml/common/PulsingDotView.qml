import QtQuick
import Scrivora.Ui 1.0

// The red dot of a running recording: once shown it grows to 130 % and fades to half opacity over
// one second, then back, for as long as it stays on screen.
Rectangle {
    id: dot

    property bool isPulsing: false
    readonly property bool shown: visible && Window.window !== null && Window.window.visible

    width: 10
    height: 10
    radius: 5
    color: Theme.recording

    onShownChanged: if (shown) isPulsing = true
    Component.onCompleted: if (shown) isPulsing = true

    SequentialAnimation {
        objectName: "pulse"
        running: dot.isPulsing && dot.shown
        loops: Animation.Infinite
        onRunningChanged: if (!running) { dot.scale = 1.0; dot.opacity = 1.0 }

        ParallelAnimation {
            NumberAnimation { target: dot; property: "scale"; from: 1.0; to: 1.3; duration: 1000; easing.type: Easing.InOutQuad }
            NumberAnimation { target: dot; property: "opacity"; from: 1.0; to: 0.5; duration: 1000; easing.type: Easing.InOutQuad }
        }
        ParallelAnimation {
            NumberAnimation { target: dot; property: "scale"; from: 1.3; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
            NumberAnimation { target: dot; property: "opacity"; from: 0.5; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
        }
    }
}
