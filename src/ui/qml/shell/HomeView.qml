import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../joblist"
import "../common"

// The main window's root: the sidebar beside the job list, or the page of the job last opened; media
// files dropped anywhere become jobs, with an overlay while they hover.
Item {
    id: home
    objectName: "home-view"

    readonly property bool dark: palette.window.hslLightness < 0.5

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: mainWindowVM.currentJob === null

        HomeMenuView {
            Layout.preferredWidth: 230
            Layout.fillWidth: false
            Layout.fillHeight: true
            Layout.margins: 12
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
        }
        JobListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    JobPageView {
        anchors.fill: parent
        visible: mainWindowVM.currentJob !== null
        job: mainWindowVM.currentJob
    }

    ToolButton {
        objectName: "theme-toggle"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        text: mainWindowVM.themeIconName(home.dark) === "moon.fill" ? "\u263E" : "\u2600"
        ToolTip.visible: hovered
        ToolTip.text: "Switch Light/Dark Mode"
        onClicked: mainWindowVM.toggleTheme(home.dark)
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
