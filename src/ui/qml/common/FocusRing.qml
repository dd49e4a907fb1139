import QtQuick
import Scrivora.Ui 1.0

// The ring around a part that has the keyboard's focus, drawn just outside it so it reads against the
// page rather than the part's own fill. `shown` is normally the control's visualFocus.
Rectangle {
    property bool shown: false
    // How far outside the part the ring lies.
    property real gap: 2

    anchors.fill: parent
    anchors.margins: -gap - border.width
    radius: (parent && parent.radius !== undefined ? parent.radius : 0) + gap + border.width
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
    z: 10
}
