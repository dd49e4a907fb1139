import QtQuick
import QtQuick.Controls

// A menu as wide as its widest item and never taller than the window it opens in: a longer list scrolls
// inside it, with its scroll bar shown. It is drawn raised, with rounded corners and an edge.
Menu {
    id: menu

    readonly property real widestItem: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    readonly property real windowHeight: parent && parent.Window.window ? parent.Window.height : implicitHeight

    // A view's width for its menu is the least it takes: a longer item, or larger text, widens it.
    property real minimumWidth: 0

    margins: 10
    padding: 4
    width: Math.max(minimumWidth, implicitWidth, widestItem + leftPadding + rightPadding)
    height: Math.min(implicitHeight, windowHeight - 2 * margins)

    background: MenuSurface {}

    contentItem: ListView {
        id: list
        objectName: "menu-list"
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: contentHeight > height
        clip: true
        currentIndex: menu.currentIndex
        ScrollBar.vertical: ScrollBar { policy: list.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
    }
}
