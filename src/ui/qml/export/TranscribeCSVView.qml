import QtQuick
import QtQuick.Controls

// The CSV preview: the file's header in bold, then each row as the file writes it, one line apiece.
PreviewScrollArea {
    id: view
    objectName: "csv-preview"

    property QtObject preview

    spacing: 4

    Label {
        objectName: "csv-preview-header"
        bottomPadding: 4
        text: view.preview ? view.preview.csvHeader : ""
        textFormat: Text.PlainText
        font.bold: true
    }
    Repeater {
        model: view.preview ? view.preview.csvRows : []
        PreviewLine {
            required property string modelData
            role: "text"
            text: modelData
        }
    }
}
