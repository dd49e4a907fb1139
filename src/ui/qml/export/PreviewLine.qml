import QtQuick
import QtQuick.Controls

// One line of a preview block, styled by its role: the cue number and the speaker bold, the time
// small and grey (italic where `italicTime`), a translation in the secondary colour.
TextArea {
    id: line

    required property string role
    property bool italicTime: false
    property bool selectable: true
    property bool wraps: false

    // A selectable line takes the focus, where a screen reader says its name.
    Accessible.name: text
    readOnly: true
    selectByMouse: selectable
    activeFocusOnPress: selectable
    textFormat: TextEdit.PlainText
    wrapMode: wraps ? TextEdit.Wrap : TextEdit.NoWrap
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    background: null
    font.bold: role === "number" || role === "speaker"
    font.italic: italicTime && role === "time"
    font.pointSize: role === "time" ? Qt.application.font.pointSize - 1 : Qt.application.font.pointSize
    color: role === "time" || role === "translation" ? palette.placeholderText : palette.text
}
