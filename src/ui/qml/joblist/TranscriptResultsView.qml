import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// "In transcripts": the library search's matches under the job rows, grouped by job. Up and Down move
// between matches (Up from the first goes back to the field), Enter or a click opens one.
Column {
    id: root
    objectName: "transcript-results"

    // Where the enclosing list scrolls to keep the current match in view.
    signal currentMoved(real y, real height)
    signal leftUpward()
    signal opened(int row)

    visible: librarySearch.text.trim().length > 0
    spacing: 6
    topPadding: 18
    bottomPadding: 18

    function enter() {
        const first = nextHit(-1, 1)
        if (first < 0)
            return false
        results.currentIndex = first
        results.forceActiveFocus()
        return true
    }

    function nextHit(from, step) {
        for (let row = from + step; row >= 0 && row < results.count; row += step)
            if (librarySearch.isHit(row))
                return row
        return -1
    }

    Text {
        objectName: "transcript-results-title"
        leftPadding: 16
        text: "IN TRANSCRIPTS"
        font.pixelSize: Math.round(13 * Theme.textScale)
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    Text {
        objectName: "transcript-results-status"
        visible: text.length > 0
        leftPadding: 16
        width: root.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: librarySearch.statusText
        font.pixelSize: Math.round(13 * Theme.textScale)
        color: Theme.secondaryText
    }

    ListView {
        id: results
        objectName: "transcript-result-list"
        width: root.width
        height: contentHeight
        interactive: false
        model: librarySearch.results
        currentIndex: -1
        Accessible.role: Accessible.List
        Accessible.name: "Matches in transcripts"

        onCurrentItemChanged: if (currentItem) root.currentMoved(y + currentItem.y, currentItem.height)

        Keys.onDownPressed: {
            const next = root.nextHit(currentIndex, 1)
            if (next >= 0)
                currentIndex = next
        }
        Keys.onUpPressed: {
            const previous = root.nextHit(currentIndex, -1)
            if (previous >= 0)
                currentIndex = previous
            else
                root.leftUpward()
        }
        Keys.onReturnPressed: root.opened(currentIndex)
        Keys.onEnterPressed: root.opened(currentIndex)

        delegate: Loader {
            id: line
            required property var model
            required property int index
            width: ListView.view.width
            sourceComponent: model.kind === "job" ? jobHeading : match

            Component {
                id: jobHeading
                RowLayout {
                    objectName: "transcript-result-job"
                    spacing: 10
                    Item { implicitWidth: 6 }
                    Text {
                        objectName: "transcript-result-job-title"
                        Layout.topMargin: 8
                        textFormat: Text.PlainText
                        text: line.model.title
                        elide: Text.ElideRight
                        Layout.maximumWidth: line.width * 0.5
                        font.pixelSize: Math.round(14 * Theme.textScale)
                        font.weight: Font.DemiBold
                        color: palette.windowText
                    }
                    Text {
                        Layout.topMargin: 8
                        textFormat: Text.PlainText
                        text: [line.model.date, line.model.engine].filter(part => part.length > 0).join(" · ")
                        font.pixelSize: Math.round(12 * Theme.textScale)
                        color: Theme.secondaryText
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "transcript-result-count"
                        Layout.topMargin: 8
                        Layout.rightMargin: 16
                        text: line.model.count
                        font.pixelSize: Math.round(12 * Theme.textScale)
                        color: Theme.secondaryText
                    }
                }
            }
            Component {
                id: match
                Rectangle {
                    objectName: "transcript-result"
                    readonly property bool current: results.currentIndex === line.index && results.activeFocus
                    implicitHeight: matchRow.implicitHeight + 12
                    radius: 6
                    color: current ? Theme.currentRowFill : hover.hovered ? Theme.subtleFill : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: [line.model.speaker, line.model.time, line.model.text].filter(part => part).join(", ")
                    HoverHandler { id: hover }
                    TapHandler {
                        onTapped: {
                            results.currentIndex = line.index
                            root.opened(line.index)
                        }
                    }
                    RowLayout {
                        id: matchRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 12
                        Text {
                            objectName: "transcript-result-time"
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: Math.round(64 * Theme.textScale)
                            text: line.model.time
                            font.pixelSize: Math.round(12 * Theme.textScale)
                            font.family: "monospace"
                            color: Theme.secondaryText
                        }
                        Text {
                            objectName: "transcript-result-speaker"
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: Math.round(90 * Theme.textScale)
                            textFormat: Text.PlainText
                            text: line.model.speaker
                            elide: Text.ElideRight
                            font.pixelSize: Math.round(12 * Theme.textScale)
                            font.weight: Font.Medium
                            color: Theme.secondaryText
                        }
                        Text {
                            objectName: "transcript-result-text"
                            Layout.fillWidth: true
                            textFormat: Text.RichText
                            wrapMode: Text.Wrap
                            text: line.model.markedText
                            font.pixelSize: Math.round(13 * Theme.textScale)
                            color: palette.windowText
                        }
                    }
                }
            }
        }
    }
}
