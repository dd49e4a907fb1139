import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// A job's transcript as one selectable run of text, original or translated, with the search hits
// marked and the current hit emphasised. Read-only.
Item {
    id: root

    property QtObject jobVM
    property QtObject job
    property SegmentListModel segmentModel: null
    readonly property SegmentListModel rows: segmentModel ? segmentModel : ownRows
    readonly property int textPointSize: rows.job ? rows.job.fontSize : 14

    SegmentListModel {
        id: ownRows
        jobVM: root.segmentModel ? null : root.jobVM
    }
    RunningTextVM {
        id: runningText
        model: root.rows
        // Marks are bright in either scheme, so the marked text stays dark.
        markTextColor: Theme.markText
        // The current hit is drawn at the text's own size, so it reads as part of the sentence.
        bodyPointSize: Math.round(root.textPointSize * Theme.textScale)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        SegmentedControl {
            objectName: "mode-picker"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.preferredWidth: 200
            fillWidth: true
            namePrefix: "mode-"
            options: runningText.modes
            value: runningText.selectedMode
            onPicked: (value) => runningText.selectedMode = value
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            TextEdit {
                id: edit
                objectName: "running-text"
                width: root.width - 24
                padding: 12
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                // Set afresh each time: the edit repaints only the blocks whose text changed, and a hit
                // that moves keeps the text and changes only its marks.
                Component.onCompleted: text = runningText.html
                Connections {
                    target: runningText
                    function onHtmlChanged() {
                        edit.clear()
                        edit.text = runningText.html
                    }
                }
                font.pointSize: root.textPointSize * Theme.textScale
                color: palette.windowText
            }
        }
    }
}
