import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The PDF preview: what the document will hold, as one column in the screen's text styles that
// wraps at its width: the title, then the running text or one block per segment.
ColumnLayout {
    id: view
    objectName: "pdf-preview"

    property QtObject preview
    property real lineSpacing: 8

    spacing: lineSpacing

    Label {
        objectName: "pdf-preview-title"
        Layout.fillWidth: true
        Layout.margins: 20
        Layout.bottomMargin: 0
        topPadding: 6
        bottomPadding: 6
        text: view.preview ? view.preview.pdfTitle : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Qt.application.font.pointSize + 8
        font.bold: true
    }
    ColumnLayout {
        visible: view.preview && !view.preview.pdfSegmented
        Layout.fillWidth: true
        Layout.margins: 20
        Layout.topMargin: 0
        spacing: 12
        Repeater {
            model: view.preview && !view.preview.pdfSegmented ? view.preview.pdfParagraphs : []
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }
    ColumnLayout {
        visible: view.preview && view.preview.pdfSegmented
        Layout.fillWidth: true
        Layout.margins: 20
        Layout.topMargin: 0
        spacing: 0
        Repeater {
            model: view.preview && view.preview.pdfSegmented ? view.preview.pdfBlocks : []
            PreviewBlock {
                required property var modelData
                Layout.fillWidth: true
                lines: modelData
                spacing: 2
                bottomPadding: 4
                selectable: false
                wraps: true
            }
        }
    }
}
