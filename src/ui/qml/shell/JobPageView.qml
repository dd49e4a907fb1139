import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The page of one job: for now its title and status, and the way back to the list.
Pane {
    id: page
    objectName: "job-page"

    property QtObject job

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Button {
            objectName: "job-page-back"
            text: "\u2190 Back"
            onClicked: mainWindowVM.closeJob()
        }
        Label {
            text: page.job ? page.job.title : ""
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: true
        }
        Item { Layout.fillHeight: true }
    }
}
