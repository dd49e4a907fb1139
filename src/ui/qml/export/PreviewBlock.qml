import QtQuick

// One segment's block of a preview: its lines as ExportPreviewBlocks lists them.
Column {
    id: block

    required property var lines
    property bool italicTime: false
    property bool selectable: true
    property bool wraps: false

    Repeater {
        model: block.lines
        PreviewLine {
            required property var modelData
            width: block.wraps ? block.width : implicitWidth
            role: modelData.role
            text: modelData.text
            italicTime: block.italicTime
            selectable: block.selectable
            wraps: block.wraps
        }
    }
}
