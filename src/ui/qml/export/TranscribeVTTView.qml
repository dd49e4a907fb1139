import QtQuick
import QtQuick.Controls

// The WebVTT preview: "WEBVTT", then per cue the time line, the speaker and the text.
PreviewScrollArea {
    id: view
    objectName: "vtt-preview"

    property QtObject preview
    property real lineSpacing: 4

    spacing: lineSpacing

    Label {
        bottomPadding: 8
        text: "WEBVTT"
        font.bold: true
    }
    Repeater {
        model: view.preview ? view.preview.vttBlocks : []
        PreviewBlock {
            required property var modelData
            lines: modelData
            spacing: 2
            bottomPadding: 8
        }
    }
}
