import QtQuick
import QtQuick.Controls

// The JSON preview: the export text exactly as the file holds it.
PreviewScrollArea {
    id: view
    objectName: "json-preview"

    property QtObject preview
    property real lineSpacing: 8

    spacing: lineSpacing

    Label {
        objectName: "json-preview-text"
        text: view.preview ? view.preview.jsonText : ""
        textFormat: Text.PlainText
    }
}
