import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One line of a settings page: a title with a secondary description on the left and the control
// (the row's children) on the right, its top level with the title's top.
ColumnLayout {
    id: row

    property string title
    property string description
    default property alias content: control.data

    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2

            Label {
                objectName: "setting-row-title"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
            }
            Label {
                objectName: "setting-row-description"
                Layout.fillWidth: true
                text: row.description
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pointSize: Qt.application.font.pointSize - 1
                color: palette.placeholderText
            }
        }

        Item {
            id: control
            objectName: "setting-row-control"
            // The name a control in the row publishes when it has no text of its own.
            readonly property string rowTitle: row.title
            Layout.alignment: Qt.AlignTop
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
