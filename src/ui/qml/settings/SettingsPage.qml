import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0

// The frame of a settings page: a vertical scroll view holding one column opened by the page's title.
ScrollView {
    id: scroll

    property string title
    // Shown above the title when set.
    property alias notice: noticeLoader.sourceComponent
    default property alias content: column.data
    property alias columnSpacing: column.spacing

    clip: true
    contentWidth: availableWidth

    ColumnLayout {
        id: column
        width: scroll.availableWidth - 40
        x: 20
        y: 20
        spacing: 16

        Loader {
            id: noticeLoader
            Layout.fillWidth: true
            visible: status === Loader.Ready
        }
        Label {
            objectName: "settings-page-title"
            text: scroll.title
            visible: text !== ""
            font.pixelSize: Math.round(22 * Theme.textScale)
            font.bold: true
            Layout.bottomMargin: 12
        }
    }
}
