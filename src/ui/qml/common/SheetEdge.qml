import QtQuick
import Scrivora.Ui 1.0

// A sheet's edge against the page behind it, laid over the sheet's view so a view with a fill of its own
// keeps it too.
Rectangle {
    objectName: "sheet-edge"
    anchors.fill: parent
    z: 1
    radius: 12
    color: "transparent"
    border.color: Theme.edge
}
