import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0

// Names and terms, one a line, that Whisper models are prompted with, and beside them what the chosen model
// makes of the list. Its parts are named after the field's objectName.
ColumnLayout {
    id: field
    property string text
    property string note
    // The box's height at text scale 1: a sheet with less room gives it less.
    property int boxHeight: 96
    signal edited(string text)
    spacing: 4

    Label { text: "Vocabulary"; font.weight: Font.DemiBold }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: Math.round(11 * Theme.textScale)
        color: Theme.secondaryText
        text: "Names and terms the speech holds, one a line: Whisper models are prompted with them, the first ones first."
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.round(field.boxHeight * Theme.textScale)
        contentWidth: availableWidth
        TextArea {
            objectName: field.objectName + "-text"
            Accessible.name: "Vocabulary"
            Accessible.description: field.note
            // Terms hold no tabs, so Tab moves on, as in every other field.
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            text: field.text
            wrapMode: TextEdit.Wrap
            placeholderText: "Anna Lindqvist\nKubernetes"
            onTextChanged: if (text !== field.text) field.edited(text)
            background: Rectangle { radius: 6; color: palette.base; border.color: Theme.separator }
        }
    }
    Label {
        objectName: field.objectName + "-note"
        Layout.fillWidth: true
        visible: text !== ""
        text: field.note
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: Math.round(11 * Theme.textScale)
        color: Theme.secondaryText
    }
}
