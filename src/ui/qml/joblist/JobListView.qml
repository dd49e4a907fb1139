import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols
import "../common/FocusRegions.js" as FocusRegions

// The detail pane: a filter bar over the day sections of jobs (the dashboard header above them for All),
// or "No jobs found", then the search's matches in transcripts; selection, deletion and the file importer.
// A line at the foot tells how far the library's search index has got while it is built.
Rectangle {
    id: screen
    objectName: "job-list-view"

    color: Theme.content

    property Item searchField: null

    function openResult(row) {
        const job = librarySearch.jobAt(row)
        if (!job)
            return
        jobPages.landOn(job, librarySearch.segmentIdAt(row), librarySearch.foundWordsAt(row))
        mainWindowVM.openJob(job)
    }

    // The keyboard's focus on the list itself, as Tab from the sidebar gives it.
    function focusList() {
        forgetFocus()
        list.forceActiveFocus(Qt.OtherFocusReason)
    }

    // A list is a focus scope, and a focus scope hands the focus it is given to whichever of its items had it
    // last: once a control in its header had it, Tab from the sidebar would never stop on the list itself
    // again. So the list forgets that control once the focus is elsewhere, unless in a menu or dialog over
    // the window, which gives it back.
    function forgetFocus() {
        FocusRegions.forget(list.headerItem)
        FocusRegions.forget(list.footerItem)
        keepsFocusInside = false
    }
    // A control of the header or footer had the focus last: only then is there anything to forget.
    property bool keepsFocusInside: false
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() {
            const focused = screen.Window.activeFocusItem
            if (!focused || FocusRegions.contains(screen.Overlay.overlay, focused))
                return
            if (FocusRegions.contains(list, focused))
                screen.keepsFocusInside = focused !== list
            else if (screen.keepsFocusInside)
                screen.forgetFocus()
        }
    }

    function keepInView(top, height) {
        if (top < list.contentY)
            list.contentY = top
        else if (top + height > list.contentY + list.height)
            list.contentY = top + height - list.height
    }

    Component {
        id: filterBar
        RowLayout {
            spacing: 16

            RowLayout {
                visible: !jobListVM.isSelectionEnabled
                // Narrower when the bar has no room (large desktop text), by the search field giving way.
                Layout.fillWidth: true
                spacing: 16
                AppTextField {
                    id: field
                    objectName: "search-field"
                    Accessible.name: "Search Jobs"
                    placeholderText: "Search..."
                    text: jobListVM.searchText
                    onTextEdited: {
                        jobListVM.searchText = text
                        librarySearch.text = text
                    }
                    Component.onCompleted: screen.searchField = field
                    Keys.onDownPressed: (event) => { event.accepted = list.footerItem && list.footerItem.enter() }
                    Layout.fillWidth: true
                    Layout.minimumWidth: 150
                    Layout.maximumWidth: 300
                    Layout.preferredWidth: 300
                }
                AppComboBox {
                    objectName: "status-menu"
                    Accessible.name: "Status"
                    model: jobListVM.statusMenu
                    currentIndex: jobListVM.selectedStatusIndex
                    onActivated: (index) => jobListVM.selectedStatusIndex = index
                    Layout.preferredWidth: Math.round(200 * Theme.textScale)
                    displayText: "Status: " + currentText
                }
                AppButton {
                    visible: jobListVM.category === "files"
                    icon.source: Symbols.source("plus.circle.fill")
                    text: "Import Files"
                    highlighted: true
                    onClicked: importer.open()
                }
                AppButton {
                    visible: jobListVM.category === "recordings"
                    icon.source: Symbols.source("record.circle.fill")
                    text: "Audio Recording"
                    highlighted: true
                    onClicked: mainWindowVM.showSheet("recording")
                }
                AppButton {
                    visible: jobListVM.category === "recordings"
                    icon.source: Symbols.source("record.circle.fill")
                    text: "App Recording"
                    highlighted: true
                    onClicked: mainWindowVM.showSheet("appRecording")
                }
                AppButton {
                    visible: jobListVM.category === "youtube"
                    icon.source: Symbols.source("plus.circle.fill")
                    text: "New Download"
                    highlighted: true
                    onClicked: mainWindowVM.showSheet("youtube")
                }
                AppButton {
                    visible: jobListVM.category === "bulks"
                    icon.source: Symbols.source("plus.circle.fill")
                    text: "New Bulk Export"
                    highlighted: true
                    onClicked: mainWindowVM.showSheet("bulk")
                }
            }
            RowLayout {
                visible: jobListVM.isSelectionEnabled
                spacing: 16
                AppCheckBox {
                    objectName: "select-all"
                    text: "Select All"
                    checked: jobListVM.isAllSelected
                    onToggled: jobListVM.isAllSelected = checked
                }
                AppButton {
                    objectName: "delete-selected"
                    visible: jobListVM.selectedCount > 0
                    enabled: !jobListVM.isDeletingJobs
                    icon.source: Symbols.source("trash")
                    text: "Delete " + jobListVM.selectedCount + " selected"
                    kind: "destructive"
                    onClicked: jobListVM.deleteSelectedJobs()
                }
                AppButton {
                    objectName: "export-selected"
                    visible: jobListVM.selectedCount > 0
                    enabled: !jobListVM.isDeletingJobs
                    icon.source: Symbols.source("square.and.arrow.up")
                    text: "Export " + jobListVM.selectedCount + " selected"
                    highlighted: true
                    onClicked: jobListVM.openBatchExport()
                }
            }
            Item { Layout.fillWidth: true }
            AppSwitch {
                objectName: "edit-mode"
                checked: jobListVM.isSelectionEnabled
                onToggled: {
                    jobListVM.isSelectionEnabled = checked
                    checked = Qt.binding(() => jobListVM.isSelectionEnabled)
                }
                text: "Edit mode"
            }
        }
    }

    // A category's title and filter bar stay put while its list scrolls; All scrolls them with its dashboard.
    readonly property bool dashboard: jobListVM.category === "all"

    Column {
        id: categoryTop
        objectName: "category-header"
        visible: !screen.dashboard
        x: 16
        y: 10
        width: screen.width - 32
        height: visible ? implicitHeight : 0
        spacing: 10
        Text {
            objectName: "category-title"
            text: jobListVM.navigationTitle
            font.pixelSize: Math.round(22 * Theme.textScale)
            font.weight: Font.Bold
            color: palette.windowText
        }
        Loader { sourceComponent: screen.dashboard ? null : filterBar; width: parent.width }
    }

    ListView {
        id: list
        objectName: "job-list"
        anchors.fill: parent
        anchors.topMargin: categoryTop.height + (screen.dashboard ? 10 : 18)
        anchors.bottomMargin: indexStatus.visible ? indexStatus.height : 0
        clip: true
        model: jobListVM.rows
        ScrollBar.vertical: AppScrollBar {}
        boundsBehavior: Flickable.StopAtBounds
        // With the keyboard's focus, Up and Down move between jobs and batches (past day headers and
        // dividers), Return or Space opens a job or a batch, and the Menu key or Shift+F10 opens its menu.
        activeFocusOnTab: true
        currentIndex: -1
        highlightFollowsCurrentItem: false
        keyNavigationEnabled: false
        Accessible.role: Accessible.List
        Accessible.name: "Jobs"
        // The keys are on the rows only while the list itself has the focus, not a card of its header.
        readonly property bool keysOnRows: activeFocus && Window.activeFocusItem === list

        function step(direction) {
            for (let at = currentIndex + direction; at >= 0 && at < count; at += direction) {
                positionViewAtIndex(at, ListView.Contain)
                const line = itemAtIndex(at)
                if (line && line.actionable) {
                    currentIndex = at
                    return true
                }
            }
            return false
        }
        // Only the focus arriving at the list itself picks a line: a match in the transcript results below
        // taking the focus keeps it.
        onActiveFocusChanged: {
            if (activeFocus && Window.activeFocusItem === list && !(currentItem && currentItem.actionable)) {
                currentIndex = -1
                step(1)
            }
        }
        onCountChanged: if (currentIndex >= count) currentIndex = -1
        Keys.onUpPressed: step(-1)
        Keys.onDownPressed: step(1)
        Keys.onReturnPressed: if (currentItem) currentItem.activate()
        Keys.onEnterPressed: if (currentItem) currentItem.activate()
        Keys.onSpacePressed: if (currentItem) currentItem.activate()
        Keys.onMenuPressed: if (currentItem) currentItem.openMenu()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier) && currentItem) {
                currentItem.openMenu()
                event.accepted = true
            }
        }

        header: Column {
            width: list.width
            bottomPadding: screen.dashboard ? 8 : 0
            visible: screen.dashboard
            height: screen.dashboard ? implicitHeight : 0
            Loader {
                active: screen.dashboard
                visible: active
                height: active && item ? item.implicitHeight : 0
                x: 16
                width: list.width - 32
                sourceComponent: HomeHeaderView {
                    onImportTapped: importer.open()
                }
            }
            Item { width: 1; height: screen.dashboard ? 12 : 0 }
            Loader { sourceComponent: screen.dashboard ? filterBar : null; x: 16; width: list.width - 32 }
        }

        delegate: Loader {
            id: line
            required property var model
            required property int index
            width: ListView.view.width
            sourceComponent: [dayHeader, batchHeader, memberRow, jobRow, divider][model.kind]
            // Jobs and batches take the keyboard; day headers and dividers are passed over.
            readonly property bool actionable: model.kind >= 1 && model.kind <= 3
            function activate() { if (item && item.activate) item.activate() }
            function openMenu() { if (item && item.openMenu) item.openMenu() }
            // The list gives its current line the focus, which a screen reader follows and reads; the keys
            // the line leaves go on to the list, which acts on its current line.

            FocusRing {
                shown: line.actionable && line.ListView.isCurrentItem && list.keysOnRows
                gap: -2
            }

            Component {
                id: dayHeader
                Text {
                    objectName: "day-header"
                    topPadding: 18
                    bottomPadding: 8
                    leftPadding: 16
                    text: line.model.dayTitle.toUpperCase()
                    font.pixelSize: Math.round(13 * Theme.textScale)
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
            }
            Component {
                id: batchHeader
                BatchHeaderView {
                    model: line.model
                    focus: true
                    current: line.ListView.isCurrentItem
                    keyboardCurrent: line.ListView.isCurrentItem && list.keysOnRows
                }
            }
            Component {
                id: jobRow
                JobRowView {
                    model: line.model
                    focus: true
                    current: line.ListView.isCurrentItem
                    keyboardCurrent: line.ListView.isCurrentItem && list.keysOnRows
                    onOpened: (job) => mainWindowVM.openJob(job)
                }
            }
            Component {
                id: memberRow
                RowLayout {
                    spacing: 8
                    Rectangle {
                        Layout.leftMargin: 30
                        Layout.fillHeight: true
                        implicitWidth: 2
                        color: Theme.separator
                    }
                    JobRowView {
                        id: member
                        Layout.fillWidth: true
                        model: line.model
                        focus: true
                        current: line.ListView.isCurrentItem
                        keyboardCurrent: line.ListView.isCurrentItem && list.keysOnRows
                        onOpened: (job) => mainWindowVM.openJob(job)
                    }
                    function activate() { member.activate() }
                    function openMenu() { member.openMenu() }
                }
            }
            Component {
                id: divider
                Item {
                    implicitHeight: 1
                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: line.model.indented ? 50 : 10
                        anchors.rightMargin: 10
                        color: Theme.separator
                    }
                }
            }
        }

        footer: TranscriptResultsView {
            width: list.width
            onOpened: (row) => screen.openResult(row)
            onLeftUpward: if (screen.searchField) screen.searchField.forceActiveFocus()
            onCurrentMoved: (top, height) => screen.keepInView(y + top, height)
        }

        Connections {
            target: jobListVM
            function onScrollToTop() { list.positionViewAtBeginning() }
        }
    }

    ColumnLayout {
        objectName: "empty-state"
        // A job found by its transcript is no empty list.
        visible: jobListVM.isEmpty && !librarySearch.hasResults
        anchors.horizontalCenter: parent.horizontalCenter
        readonly property real above: (list.headerItem ? list.headerItem.height : 0)
                                       + (list.footerItem && list.footerItem.visible ? list.footerItem.height : 0)
        y: list.y + above + Math.max(40, (list.height - above - 140) / 2)
        spacing: 16
        SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "tray"; size: 80; color: Theme.secondaryText }
        Text { Layout.alignment: Qt.AlignHCenter; text: "No jobs found"; font.pixelSize: Math.round(15 * Theme.textScale); font.weight: Font.DemiBold; color: Theme.secondaryText }
    }

    Rectangle {
        id: indexStatus
        objectName: "index-status"
        visible: librarySearch.isIndexing || librarySearch.notice.length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 30
        color: Theme.subtleFill
        Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: Theme.separator }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 10
            Text {
                objectName: "index-status-text"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: librarySearch.isIndexing
                      ? "Indexing transcripts for search… " + Math.floor(librarySearch.indexProgress * 100) + "%"
                      : librarySearch.notice
                font.pixelSize: Math.round(12 * Theme.textScale)
                color: Theme.secondaryText
            }
            ProgressLine {
                visible: librarySearch.isIndexing
                Layout.preferredWidth: 160
                value: librarySearch.indexProgress
            }
        }
    }

    Rectangle {
        objectName: "deleting-overlay"
        visible: jobListVM.isDeletingJobs
        anchors.fill: parent
        color: Theme.scrim
        Rectangle {
            anchors.centerIn: parent
            width: deleting.implicitWidth + 48
            height: deleting.implicitHeight + 48
            radius: 12
            color: palette.window
            ColumnLayout {
                id: deleting
                anchors.centerIn: parent
                spacing: 16
                BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: jobListVM.isDeletingJobs }
                Text { text: "Deleting jobs..."; font.pixelSize: Math.round(14 * Theme.textScale); font.weight: Font.Medium; color: palette.windowText }
            }
        }
    }

    JobDeleteDialog {
        id: confirmation
        objectName: "delete-confirmation"
        visible: jobListVM.showDeleteConfirmation
        onDeleteChosen: (deleteFiles) => jobListVM.confirmDelete(deleteFiles)
        onCancelled: jobListVM.cancelDelete()
    }

    MediaFilePicker {
        id: importer
        title: "Import audio or video"
        onPicked: (files) => mainWindowVM.importFiles(files)
    }
}
