import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../joblist"
import "../common"
import Scrivora.Ui 1.0
import "../common/Symbols.js" as Symbols
import "../common/FocusRegions.js" as FocusRegions

// The main window's root: the sidebar beside the job list, or the page of the job last opened; media
// files dropped anywhere become jobs, with an overlay while they hover.
Item {
    id: home
    objectName: "home-view"

    readonly property bool dark: palette.window.hslLightness < 0.5
    // The parts F6 moves between: the sidebar and the job list, or the parts of the job page.
    readonly property var regions: mainWindowVM.currentJob === null ? [menu, jobList] : jobPage.regions

    // Leaving a job's page takes the keyboard's focus back to the job list, which the page had covered.
    Connections {
        target: mainWindowVM
        function onPathChanged() {
            const focused = home.Window.activeFocusItem
            if (mainWindowVM.currentJob === null && (!focused || FocusRegions.contains(jobPage, focused)))
                jobList.focusList()
        }
    }

    Shortcut {
        sequences: ["F6", "Ctrl+L"]
        onActivated: FocusRegions.move(home.regions, home.Window.activeFocusItem, 1)
    }
    Shortcut {
        sequence: "Shift+F6"
        onActivated: FocusRegions.move(home.regions, home.Window.activeFocusItem, -1)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: mainWindowVM.currentJob === null

        HomeMenuView {
            id: menu
            Layout.preferredWidth: 230
            Layout.fillWidth: false
            Layout.fillHeight: true
            Layout.margins: 12
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.separator
        }
        JobListView {
            id: jobList
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    JobPageView {
        id: jobPage
        anchors.fill: parent
        visible: mainWindowVM.currentJob !== null
        job: mainWindowVM.currentJob
    }

    // On the list only: a job page has its own buttons in that corner.
    ToolButton {
        objectName: "theme-toggle"
        visible: mainWindowVM.currentJob === null
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        icon.source: Symbols.source(Theme.dark ? "moon.fill" : "sun.max.fill")
        icon.color: palette.windowText
        ToolTip.visible: hovered
        ToolTip.text: "Switch Light/Dark Mode"
        Accessible.name: ToolTip.text
        onClicked: mainWindowVM.toggleTheme(Theme.desktopPrefersDark)
    }

    DropArea {
        objectName: "drop-area"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => mainWindowVM.isDropTarget = drag.hasUrls
        onExited: mainWindowVM.isDropTarget = false
        onDropped: (drop) => {
            mainWindowVM.isDropTarget = false
            if (mainWindowVM.importDroppedUrls(drop.urls))
                drop.acceptProposedAction()
        }
    }

    DropOverlay {
        anchors.fill: parent
        visible: mainWindowVM.isDropTarget
    }
}
