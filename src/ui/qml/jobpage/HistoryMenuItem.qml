import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0

// An Undo or Redo line of the Edit menu: the step's name and its key, and below it, while disabled, why.
MenuItem {
    id: item
    property string reason
    property string shortcutText

    contentItem: ColumnLayout {
        spacing: 2
        RowLayout {
            spacing: 24
            Label {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: item.text
                color: item.enabled ? Theme.colors.windowText : Theme.disabledText
            }
            Label {
                text: item.shortcutText
                color: Theme.disabledText
            }
        }
        Label {
            objectName: item.objectName + "-reason"
            visible: !item.enabled && item.reason !== ""
            text: item.reason
            font.pixelSize: Math.round(11 * Theme.textScale)
            color: Theme.disabledText
        }
    }
}
