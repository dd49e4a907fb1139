import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0

// A job's transcript as one selectable run of text, original or translated, with the search hits
// marked and the current hit emphasised. Read-only.
Item {
    id: root

    property QtObject jobVM
    property QtObject job
    property SegmentListModel segmentModel: null
    readonly property SegmentListModel rows: segmentModel ? segmentModel : ownRows

    SegmentListModel {
        id: ownRows
        jobVM: root.segmentModel ? null : root.jobVM
    }
    RunningTextVM {
        id: runningText
        model: root.rows
        // Marks are bright in either scheme, so the marked text stays dark.
        markTextColor: Theme.markText
        bodyPointSize: Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize : 13
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        RowLayout {
            objectName: "mode-picker"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.maximumWidth: 200
            spacing: 0
            Repeater {
                model: runningText.modes
                delegate: Button {
                    required property string modelData
                    objectName: "mode-" + modelData
                    text: modelData
                    checkable: true
                    checked: runningText.selectedMode === modelData
                    Layout.fillWidth: true
                    onClicked: runningText.selectedMode = modelData
                }
            }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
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
                font.pointSize: root.rows.job ? root.rows.job.fontSize : 14
                color: palette.windowText
            }
        }
    }
}
