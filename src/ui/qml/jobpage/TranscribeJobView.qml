import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../export"
import "../common/Symbols.js" as Symbols

// The page of one job: the toolbar (Back, undo and redo with the Edit menu, search and replace, the match counter, Export, Settings and
// the panel toggle) over the transcript pane and the right panel with the player above the job's side
// panel. The right panel hides without being torn down, so playback goes on.
Item {
    id: root
    required property QtObject pageVM
    readonly property QtObject jobVM: pageVM.jobVM
    // The parts F6 moves between, in reading order.
    readonly property var regions: [toolbar].concat(scriptView.regions, [playerPane, sidePanel],
                                                    timelineView.visible ? [timelineView] : [])
    signal leave()

    implicitWidth: 1200
    implicitHeight: 800

    Connections {
        target: root.pageVM
        function onLeaveRequested() { root.leave() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            id: toolbar
            objectName: "page-toolbar"
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8

                AppToolButton {
                    objectName: "page-back"
                    display: AbstractButton.TextBesideIcon
                    symbol: "chevron.left"
                    text: "Back"
                    focusPolicy: Qt.TabFocus
                    onClicked: root.pageVM.back()
                }
                TranscriptHistoryBar {
                    history: root.pageVM.history
                    page: root
                }
                // The title's room in the bar: a long title takes a second line there, and one that needs more
                // (a long name at a large desktop text size) is read whole on a strip of its own below.
                Item {
                    id: titleRoom
                    Layout.fillWidth: true
                    implicitHeight: barTitle.visible ? barTitle.implicitHeight : 0
                    Label {
                        id: barTitle
                        width: parent.width
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !titleMeasure.truncated
                        text: root.pageVM.title
                        textFormat: Text.PlainText
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    Text {
                        id: titleMeasure
                        visible: false
                        width: titleRoom.width
                        text: barTitle.text
                        textFormat: Text.PlainText
                        font: barTitle.font
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                    }
                }
                AppTextField {
                    id: searchField
                    objectName: "search-field"
                    Layout.preferredWidth: 200
                    placeholderText: "Search..."
                    leftPadding: 15
                    rightPadding: 50
                    text: root.jobVM.searchKeyword
                    onTextEdited: root.jobVM.searchKeyword = text
                    onAccepted: root.pageVM.submitSearch()
                    Row {
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        AppToolButton {
                            objectName: "toggle-replace"
                            implicitWidth: 22
                            padding: 0
                            focusPolicy: Qt.TabFocus
                            symbol: "translate"
                            opacity: 0.6
                            ToolTip.visible: hovered
                            ToolTip.text: "Toggle Replace"
                            onClicked: root.pageVM.toggleReplace()
                        }
                        AppToolButton {
                            objectName: "clear-search"
                            Accessible.name: "Clear Search"
                            visible: root.jobVM.searchKeyword !== ""
                            implicitWidth: 22
                            padding: 0
                            focusPolicy: Qt.TabFocus
                            symbol: "xmark.circle"
                            opacity: 0.6
                            onClicked: root.pageVM.clearSearch()
                        }
                    }
                }
                // Its room is kept while no count shows, so a count appearing as one types moves no
                // control of the bar from under the pointer.
                Item {
                    objectName: "match-counter-room"
                    implicitWidth: counterRow.implicitWidth
                    implicitHeight: counterRow.implicitHeight
                    RowLayout {
                        id: counterRow
                        anchors.fill: parent
                        visible: root.pageVM.showCounter
                        spacing: 8
                        Label {
                            id: counterLabel
                            objectName: "match-counter"
                            Layout.preferredWidth: Math.max(implicitWidth, widestCount.advanceWidth)
                            horizontalAlignment: Text.AlignRight
                            text: root.pageVM.counterText
                            color: Theme.secondaryText
                            TextMetrics {
                                id: widestCount
                                font: counterLabel.font
                                text: "8888 / 8888"
                            }
                        }
                        AppToolButton {
                            objectName: "previous-match"
                            Accessible.name: "Previous Match"
                            focusPolicy: Qt.TabFocus
                            symbol: "chevron.up"
                            onClicked: root.jobVM.previousMatch()
                        }
                        AppToolButton {
                            objectName: "next-match"
                            Accessible.name: "Next Match"
                            focusPolicy: Qt.TabFocus
                            symbol: "chevron.down"
                            onClicked: root.jobVM.nextMatch()
                        }
                    }
                }
                SubtitleTimingMenu {
                    timing: root.pageVM.subtitleTiming
                }
                AppToolButton {
                    objectName: "timeline-toggle"
                    focusPolicy: Qt.TabFocus
                    symbol: "waveform"
                    checkable: true
                    checked: root.jobVM.showWaveView
                    ToolTip.visible: hovered
                    ToolTip.text: root.jobVM.showWaveView ? "Hide Timeline" : "Show Timeline"
                    onToggled: root.jobVM.showWaveView = checked
                }
                AppToolButton {
                    objectName: "export-button"
                    display: AbstractButton.TextBesideIcon
                    focusPolicy: Qt.TabFocus
                    symbol: "square.and.arrow.up"
                    text: "Export"
                    onClicked: root.pageVM.showExportView = true
                }
                AppToolButton {
                    objectName: "settings-button"
                    display: AbstractButton.TextBesideIcon
                    focusPolicy: Qt.TabFocus
                    symbol: "gearshape.fill"
                    text: "Settings"
                    onClicked: root.pageVM.openSettings()
                }
                AppToolButton {
                    objectName: "panel-toggle"
                    display: AbstractButton.TextBesideIcon
                    focusPolicy: Qt.TabFocus
                    symbol: "sidebar.right"
                    text: root.pageVM.isRightPanelVisible ? "Hide Panel" : "Show Panel"
                    onClicked: root.pageVM.togglePanel()
                }
            }
        }

        ToolBar {
            objectName: "page-title-strip"
            Layout.fillWidth: true
            visible: titleMeasure.truncated
            Label {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                text: root.pageVM.title
                textFormat: Text.PlainText
                font.bold: true
                wrapMode: Text.Wrap
            }
        }

        // What the last subtitle timing tool did, or why it refused, until dismissed.
        Rectangle {
            objectName: "subtitle-timing-summary"
            Layout.fillWidth: true
            visible: root.pageVM.subtitleTiming.summary.length > 0
            implicitHeight: summaryRow.implicitHeight + 12
            color: Theme.subtleFill
            RowLayout {
                id: summaryRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                Label {
                    objectName: "subtitle-timing-summary-text"
                    Layout.fillWidth: true
                    text: root.pageVM.subtitleTiming.summary
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: root.pageVM.subtitleTiming.refused ? Theme.destructive : palette.windowText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                AppButton {
                    text: "Dismiss"
                    onClicked: root.pageVM.subtitleTiming.dismissSummary()
                }
            }
        }

        // How the keyword is matched, for the count, the marks and Replace All alike, and the replacement:
        // a strip under the search field while a search is typed or replacing is open, since the toolbar
        // has no room left (at a large desktop text size, not even for the replacement).
        ToolBar {
            objectName: "search-options"
            Layout.fillWidth: true
            visible: root.pageVM.showReplaceField || root.jobVM.searchKeyword !== ""
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8 + searchField.x
                spacing: 12
                AppTextField {
                    objectName: "replace-field"
                    visible: root.pageVM.showReplaceField
                    Layout.preferredWidth: searchField.width
                    placeholderText: "Replace..."
                    leftPadding: 15
                    rightPadding: 30
                    text: root.jobVM.replaceText
                    onTextEdited: root.jobVM.replaceText = text
                    onAccepted: root.pageVM.replaceAll()
                    AppToolButton {
                        objectName: "clear-replace"
                        Accessible.name: "Clear Replacement"
                        visible: root.jobVM.replaceText !== ""
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 22
                        padding: 0
                        focusPolicy: Qt.TabFocus
                        symbol: "xmark.circle"
                        opacity: 0.6
                        onClicked: root.jobVM.replaceText = ""
                    }
                }
                AppButton {
                    objectName: "replace-all"
                    visible: root.pageVM.showReplaceField
                    focusPolicy: Qt.TabFocus
                    icon.source: Symbols.source("arrow.triangle.2.circlepath")
                    text: "Replace All"
                    onClicked: root.pageVM.replaceAll()
                }
                AppCheckBox {
                    objectName: "whole-words"
                    focusPolicy: Qt.TabFocus
                    text: "Whole Words"
                    checked: root.jobVM.searchWholeWords
                    onToggled: root.jobVM.searchWholeWords = checked
                }
                AppCheckBox {
                    objectName: "match-case"
                    focusPolicy: Qt.TabFocus
                    text: "Match Case"
                    checked: root.jobVM.searchMatchCase
                    onToggled: root.jobVM.searchMatchCase = checked
                }
                Item { Layout.fillWidth: true }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                id: transcriptPane
                objectName: "transcript-pane"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 500
                color: Theme.content
                TranscribeScriptView {
                    id: scriptView
                    anchors.fill: parent
                    pageVM: root.pageVM
                }
            }
            Rectangle {
                implicitWidth: 1
                Layout.fillHeight: true
                visible: root.pageVM.isRightPanelVisible
                color: Qt.alpha(Theme.neutral, 0.3)
            }
            SplitView {
                id: rightPanel
                objectName: "right-panel"
                Layout.preferredWidth: root.pageVM.isRightPanelVisible ? 450 : 0
                Layout.fillHeight: true
                opacity: root.pageVM.isRightPanelVisible ? 1 : 0
                orientation: Qt.Vertical
                Behavior on Layout.preferredWidth { NumberAnimation { duration: 200 } }

                Rectangle {
                    id: playerPane
                    objectName: "player-pane"
                    SplitView.minimumHeight: Math.max(0, rightPanel.height / 2 - 100)
                    SplitView.maximumHeight: rightPanel.height / 2 + 100
                    SplitView.preferredHeight: rightPanel.height / 2
                    color: Theme.content
                    TranscribePreView {
                        anchors.fill: parent
                        pageVM: root.pageVM
                    }
                }
                Rectangle {
                    SplitView.fillHeight: true
                    color: Theme.content
                    Loader {
                        id: sidePanel
                        objectName: "side-panel"
                        anchors.fill: parent
                        source: root.pageVM.viewUrl("JobSidePanel")
                        onLoaded: {
                            if ("jobVM" in item)
                                item.jobVM = root.jobVM
                            if ("pageVM" in item)
                                item.pageVM = root.pageVM
                        }
                    }
                }
            }
        }

        // The waveform timeline, under the player and as wide as the page.
        Rectangle {
            implicitHeight: 1
            Layout.fillWidth: true
            visible: timelineView.visible
            color: Qt.alpha(Theme.neutral, 0.3)
        }
        TimelineView {
            id: timelineView
            objectName: "timeline"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: root.jobVM.showWaveView
            timeline: root.pageVM.timeline
        }
    }

    Binding {
        target: root.pageVM
        property: "pageWidth"
        value: root.width
    }

    ReplaceWithNothingDialog {
        visible: root.pageVM.showConfirmReplaceWithNothing
        keyword: root.jobVM.searchKeyword
        matches: root.jobVM.totalMatches
        onDeleteChosen: root.pageVM.confirmReplaceAll()
        onCancelled: root.pageVM.cancelReplaceAll()
    }

    LeaveWhileTranslatingDialog {
        visible: root.pageVM.showConfirmExit
        onLeaveChosen: root.pageVM.leave()
        onCancelled: root.pageVM.showConfirmExit = false
    }
}
