import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// A button that takes the next key pressed, with its modifiers, as a shortcut: pressed, it waits for a
// key; Escape gives up and Tab moves on as ever. shortcutText shows what is chosen; captured hands over
// Qt's key and modifier values, and capturing tells the owner while it waits.
AppButton {
    id: control

    property string shortcutText
    property bool capturing: false
    signal captured(int key, int modifiers)

    readonly property var modifierKeys: [Qt.Key_Shift, Qt.Key_Control, Qt.Key_Meta, Qt.Key_Alt, Qt.Key_AltGr,
        Qt.Key_Super_L, Qt.Key_Super_R, Qt.Key_CapsLock, Qt.Key_NumLock]

    text: capturing ? "Press the Shortcut…" : (shortcutText !== "" ? shortcutText : "Choose a Shortcut")
    Accessible.name: Accessibility.rowTitle(control) + ": " + text
    onClicked: capturing = true
    onActiveFocusChanged: if (!activeFocus) capturing = false

    Keys.onPressed: (event) => {
        if (!capturing || event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
            return
        event.accepted = true
        if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier)
            capturing = false
        else if (!modifierKeys.includes(event.key)) {
            capturing = false
            captured(event.key, event.modifiers)
        }
    }
}
