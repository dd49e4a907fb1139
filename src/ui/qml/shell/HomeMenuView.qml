import QtQuick
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The sidebar: title, Dashboard, the "Transcriptions" group of categories, and Settings at the bottom.
ColumnLayout {
    id: menu
    objectName: "home-menu"

    spacing: 16

    // The focus goes to the tab above or below; the ends stay put.
    function step(row, by) {
        const tabs = [dashboardRow]
        for (let index = 0; index < categoryRows.count; ++index)
            tabs.push(categoryRows.itemAt(index))
        const next = tabs[tabs.indexOf(row) + by]
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    Text {
        text: "Scrivora"
        font.pixelSize: Math.round(22 * Theme.textScale)
        font.bold: true
        color: palette.windowText
        Layout.topMargin: 3
        Layout.leftMargin: 14
    }

    MenuItemRow {
        id: dashboardRow
        objectName: "menu-all"
        Layout.fillWidth: true
        icon: "square.grid.2x2"
        title: "Dashboard"
        isSelected: mainWindowVM.selectedCategory === "all"
        onClicked: mainWindowVM.selectedCategory = "all"
        onStepped: (by) => menu.step(dashboardRow, by)
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 10
        spacing: 8

        RowLayout {
            spacing: 8
            Layout.bottomMargin: 2
            SymbolIcon { name: "waveform"; size: 18; Layout.preferredWidth: 18 }
            Text { text: "Transcriptions"; font.pixelSize: Math.round(14 * Theme.textScale); font.weight: Font.DemiBold; color: palette.windowText }
        }

        Repeater {
            id: categoryRows
            model: [
                { category: "files", icon: "tray.and.arrow.down.fill", title: "Files" },
                { category: "bulks", icon: "tray.full.fill", title: "Bulks" },
                { category: "recordings", icon: "microphone.badge.ellipsis.fill", title: "Recordings" },
                { category: "youtube", icon: "play.rectangle.fill", title: "YouTube" }
            ]
            MenuItemRow {
                id: categoryRow
                objectName: "menu-" + modelData.category
                Layout.fillWidth: true
                icon: modelData.icon
                title: modelData.title
                isSubmenu: true
                isSelected: mainWindowVM.selectedCategory === modelData.category
                onClicked: mainWindowVM.selectedCategory = modelData.category
                onStepped: (by) => menu.step(categoryRow, by)
            }
        }
    }

    Item { Layout.fillHeight: true }

    MenuItemRow {
        objectName: "menu-settings"
        Layout.fillWidth: true
        icon: "gearshape.fill"
        title: "Settings"
        selectable: false
        onClicked: globalContextVM.showSettingsSheet = true
    }
}
