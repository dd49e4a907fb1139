import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// A job's transcript as a list of editable segment rows, coloured by playback, editing and favourites,
// kept in view during playback and transcription and scrolled to search hits. The rows come from the
// given segment model, or from one of its own over jobVM. With the keyboard's focus, Up and Down move
// between segments, Return or F2 edits the segment's text and the Menu key or Shift+F10 opens its menu.
Item {
    id: root

    property QtObject jobVM
    property QtObject job
    // The page the table sits on; its player says whether the job's media can be played.
    property QtObject pageVM
    property SegmentListModel segmentModel: null
    readonly property SegmentListModel rows: segmentModel ? segmentModel : ownRows
    readonly property alias session: editSession
    readonly property alias actions: segmentActions
    // The widest speaker name as the rows draw it, so the speaker column shows every name whole.
    readonly property real speakerNamesWidth: Math.ceil(Math.max(0, ...rows.speakerNames.map(
        (name) => speakerFont.advanceWidth(name))))

    // The rows' speaker font.
    FontMetrics {
        id: speakerFont
        font.pointSize: 13 * Theme.textScale
    }

    // "Play" in a row's menu (the player serves jobVM.jumpSegment, which the action has set).
    signal playRequested(QtObject segment)
    // A row opened its timestamp editor.
    signal timestampEditRequested(QtObject segment)

    SegmentListModel {
        id: ownRows
        jobVM: root.segmentModel ? null : root.jobVM
        // Marks are bright in either scheme, so the marked text stays dark.
        markTextColor: Theme.markText
    }
    SegmentEditSession {
        id: editSession
        jobVM: root.jobVM
    }
    SegmentActions {
        id: segmentActions
        model: root.rows
    }
    TranscriptEmptyState {
        id: emptyState
        job: root.rows.job
        listedCount: root.rows.count
        modelSelected: root.jobVM ? root.jobVM.selectedModel !== null : false
    }

    ListView {
        id: list
        objectName: "segment-list"
        anchors.fill: parent
        anchors.margins: 8
        visible: root.rows.count > 0
        clip: true
        spacing: 0
        model: root.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar { objectName: "transcript-scroll-bar" }
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: -1
        highlightFollowsCurrentItem: false
        Accessible.role: Accessible.List
        Accessible.name: "Transcript"

        // Arriving by keyboard starts at the segment being heard, or the first. A row's field taking the
        // focus leaves the current row alone: making a row current would take the focus from the field.
        onActiveFocusChanged: {
            if (activeFocus && Window.activeFocusItem === list && currentIndex < 0 && count > 0)
                currentIndex = Math.max(0, root.rows.currentRow)
        }
        function editCurrent() {
            const segment = root.rows.segmentAt(currentIndex)
            if (segment)
                editSession.startTextEdit(segment)
        }
        Keys.onReturnPressed: editCurrent()
        Keys.onEnterPressed: editCurrent()
        Keys.onPressed: (event) => {
            const segment = root.rows.segmentAt(currentIndex)
            if (event.key === Qt.Key_F2) {
                editCurrent()
                event.accepted = true
            } else if (segment && (event.key === Qt.Key_Menu
                                   || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))) {
                contextMenu.openFor(segment)
                event.accepted = true
            }
        }

        delegate: TranscriptSegmentRow {
            job: root.rows.job
            segmentModel: root.rows
            speakerNamesWidth: root.speakerNamesWidth
            session: editSession
            onContextMenuRequested: (segment) => contextMenu.openFor(segment)
            onTimestampEditRequested: (segment) => root.timestampEditRequested(segment)
            keyboardCurrent: ListView.isCurrentItem && list.activeFocus
        }

        NumberAnimation {
            id: scrollAnimation
            objectName: "follow-scroll"
            target: list
            property: "contentY"
            easing.type: Easing.InOutQuad
        }

        // A row asked for before the list had its size (a page opened on a segment) is shown once it has one.
        property int pendingRow: -1

        // A follow scroll aimed while the list was still taking its size can end past the last row, with
        // the first rows hidden; once the size is known the list comes back within its rows.
        onHeightChanged: {
            scrollAnimation.stop()
            if (height > 0 && pendingRow >= 0) {
                positionViewAtIndex(pendingRow, ListView.Center)
                pendingRow = -1
            }
            returnToBounds()
        }

        function scrollTo(row, atBottom, duration) {
            const from = contentY
            positionViewAtIndex(row, atBottom ? ListView.End : ListView.Center)
            const to = contentY
            contentY = from
            scrollAnimation.stop()
            scrollAnimation.from = from
            scrollAnimation.to = to
            scrollAnimation.duration = duration
            scrollAnimation.start()
        }
    }

    Connections {
        target: root.rows
        function onScrollRequested(row, atBottom, whenOutsideBand) {
            if (!list.visible)
                return
            if (list.height <= 0) {
                list.pendingRow = row
                return
            }
            if (whenOutsideBand) {
                const item = list.itemAtIndex(row)
                const mid = item ? item.y + item.separatorY - list.contentY : 0
                if (!root.rows.needsFollowScroll(item !== null, mid, list.height))
                    return
            }
            list.scrollTo(row, atBottom, whenOutsideBand ? 300 : 250)
        }
    }

    ColumnLayout {
        objectName: "empty-state"
        anchors.fill: parent
        visible: emptyState.shown
        spacing: 12
        Item { Layout.fillHeight: true }
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "waveform"
            size: 48
            color: Theme.secondaryText
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            objectName: "empty-state-text"
            text: emptyState.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
        Label {
            objectName: "empty-state-live-text"
            visible: text !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            text: emptyState.liveText === "" ? "" : "Live text while recording (the transcript replaces it):\n" + emptyState.liveText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            // Greyed: it is what live text heard, not the job's transcript.
            color: Theme.secondaryText
        }
        Item { Layout.fillHeight: true }
    }

    SegmentContextMenu {
        id: contextMenu
        objectName: "segment-menu"
        actions: segmentActions
        canPlay: !root.pageVM || (root.pageVM.player !== null && root.pageVM.player.hasMedia)
        onPlayRequested: (segment) => root.playRequested(segment)
    }

    Dialog {
        id: deleteDialog
        objectName: "delete-segment-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Are you sure you want to delete this segment?"
        visible: segmentActions.segmentToDelete !== null
        footer: DialogButtonBox {
            AppButton {
                objectName: "confirm-delete"
                text: "Delete"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: segmentActions.confirmDelete()
            }
            AppButton {
                objectName: "cancel-delete"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: segmentActions.cancelDelete()
            }
        }
        onClosed: if (segmentActions.segmentToDelete !== null) segmentActions.cancelDelete()
    }
}
