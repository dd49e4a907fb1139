import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0

// Stands in for the main window's content until the job list and job page exist.
Pane {
    id: page
    objectName: "placeholder-view"

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 14

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/qml/icons/scrivora.svg"
            sourceSize: Qt.size(112, 112)
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Scrivora"
            font.pointSize: 28 * Theme.textScale
            font.weight: Font.Bold
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Transcripts of your audio and video, made on this computer."
            font.pointSize: 13 * Theme.textScale
        }
        Label {
            objectName: "placeholder-note"
            Layout.alignment: Qt.AlignHCenter
            text: "The job list and the transcription tools will appear here in a coming version."
            color: palette.placeholderText
        }
    }
}
