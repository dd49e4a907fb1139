import QtQuick
import QtQuick.Controls

// The Markdown preview: "### " and the title as typed, then one block per segment with the speaker
// in bold and the time range in grey italics.
PreviewScrollArea {
    id: view
    objectName: "markdown-preview"

    property QtObject preview
    property real lineSpacing: 8

    spacing: lineSpacing

    Label {
        objectName: "markdown-preview-title"
        bottomPadding: 12
        text: view.preview ? view.preview.markdownTitle : ""
        textFormat: Text.PlainText
        font.pointSize: Qt.application.font.pointSize + 8
        font.bold: true
    }
    Repeater {
        model: view.preview ? view.preview.markdownBlocks : []
        PreviewBlock {
            required property var modelData
            lines: modelData
            spacing: 4
            bottomPadding: 8
            italicTime: true
        }
    }
}
