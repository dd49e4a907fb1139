import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0

// A menu entry that shows whether it is the chosen one by a tick in the column before its name; the
// column is kept when unticked, so the names of a group line up.
MenuItem {
    id: item

    checkable: true
    // Qt 6.4 publishes a menu item with no Press action; this one does what choosing it does.
    Accessible.onPressAction: if (item.enabled) { item.toggle(); item.triggered() }

    indicator: SymbolIcon {
        x: item.mirrored ? item.width - width - item.rightPadding : item.leftPadding
        y: item.topPadding + (item.availableHeight - height) / 2
        size: 14
        name: "checkmark"
        color: item.highlighted ? Theme.onAccent : Theme.colors.text
        opacity: item.checked ? 1 : 0
    }
}
