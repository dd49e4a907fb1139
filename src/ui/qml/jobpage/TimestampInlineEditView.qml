import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common/Symbols.js" as Symbols

// A segment's start and end as hours, minutes, seconds and hundredths, one row each with a stepper.
// Tapping a part selects it: the hundredths step by 0.01 s, every other part by a second. The row
// gives the times and bounds and takes each new time from startEdited and endEdited.
Item {
    id: root
    property real startTime: 0
    property real endTime: 0
    property real minStart: 0
    property real maxEnd: 3.4028234e38
    signal startEdited(real value)
    signal endEdited(real value)

    readonly property var fields: ["hour", "minute", "second", "millisecond"]

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    // Taps between the parts stay inside the editor too.
    MouseArea { anchors.fill: parent }

    TimestampEditor {
        id: editor
        startTime: root.startTime
        endTime: root.endTime
        minStart: root.minStart
        maxEnd: root.maxEnd
        onStartEdited: (value) => root.startEdited(value)
        onEndEdited: (value) => root.endEdited(value)
    }

    ColumnLayout {
        id: column
        spacing: 6

        Repeater {
            model: ["start", "end"]
            delegate: RowLayout {
                id: row
                required property string modelData
                readonly property bool isStart: modelData === "start"
                readonly property var parts: isStart ? editor.startParts : editor.endParts
                readonly property string selected: isStart ? editor.focusedFieldStart : editor.focusedFieldEnd
                objectName: "timestamp-" + modelData
                spacing: 6

                Rectangle {
                    implicitWidth: box.implicitWidth + 12
                    implicitHeight: box.implicitHeight + 12
                    radius: 6
                    color: Theme.controlFill
                    Row {
                        id: box
                        anchors.centerIn: parent
                        Repeater {
                            model: 4
                            delegate: Row {
                                id: part
                                required property int index
                                Text {
                                    visible: part.index > 0
                                    leftPadding: 1
                                    rightPadding: 1
                                    text: part.index === 3 ? "." : ":"
                                    color: palette.placeholderText
                                    font.family: "monospace"
                                }
                                Text {
                                    objectName: row.modelData + "-" + root.fields[part.index]
                                    // Two digits, whole at any text size.
                                    width: Math.max(20, Math.ceil(implicitWidth))
                                    horizontalAlignment: Text.AlignHCenter
                                    text: row.parts[part.index]
                                    font.family: "monospace"
                                    color: row.selected === root.fields[part.index] ? palette.highlight : palette.windowText
                                    // A MouseArea takes the press, so the row under the editor never sees the
                                    // tap (the row ends the edit on a tap of its own).
                                    MouseArea {
                                        anchors.fill: parent
                                        anchors.margins: -3
                                        onClicked: {
                                            if (row.isStart)
                                                editor.focusedFieldStart = root.fields[part.index]
                                            else
                                                editor.focusedFieldEnd = root.fields[part.index]
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Column {
                    spacing: 0
                    ToolButton {
                        objectName: row.modelData + "-up"
                        implicitWidth: 22
                        implicitHeight: 14
                        padding: 0
                        icon.source: Symbols.source("chevron.up")
                        icon.color: palette.buttonText
                        icon.width: 12
                        icon.height: 12
                        focusPolicy: Qt.NoFocus
                        onClicked: row.isStart ? editor.stepStart(1) : editor.stepEnd(1)
                    }
                    ToolButton {
                        objectName: row.modelData + "-down"
                        implicitWidth: 22
                        implicitHeight: 14
                        padding: 0
                        icon.source: Symbols.source("chevron.down")
                        icon.color: palette.buttonText
                        icon.width: 12
                        icon.height: 12
                        focusPolicy: Qt.NoFocus
                        onClicked: row.isStart ? editor.stepStart(-1) : editor.stepEnd(-1)
                    }
                }
            }
        }
    }
}
