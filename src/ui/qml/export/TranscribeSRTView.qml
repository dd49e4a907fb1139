import QtQuick

// The SRT preview: per cue its number in bold, the time line, the speaker and the text.
PreviewScrollArea {
    id: view
    objectName: "srt-preview"

    property QtObject preview
    property real lineSpacing: 4

    spacing: lineSpacing

    Repeater {
        model: view.preview ? view.preview.srtBlocks : []
        PreviewBlock {
            required property var modelData
            lines: modelData
            spacing: 2
            bottomPadding: 8
        }
    }
}
