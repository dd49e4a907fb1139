import QtQuick
import QtQuick.Controls

// The frame of the text previews: a column inset by 20 whose lines never wrap; the area scrolls
// sideways when a line is wider than it, while scrolling down belongs to the sheet.
Flickable {
    id: area

    default property alias content: column.data
    property alias spacing: column.spacing

    implicitHeight: column.implicitHeight + 40
    contentWidth: Math.max(width, column.implicitWidth + 40)
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ScrollBar.horizontal: ScrollBar {
        policy: area.contentWidth > area.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }

    Column {
        id: column
        x: 20
        y: 20
    }
}
