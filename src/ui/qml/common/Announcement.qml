import QtQuick

// Says a status change aloud through a screen reader, drawing nothing: a notification on the accessibility
// bus that shows anew with each message, which screen readers speak as it appears.
Item {
    id: announcement

    property string message

    function say(text) {
        message = text
        // Hidden and shown again, so a repeated message is spoken again too.
        visible = false
        visible = true
    }

    visible: false
    width: 0
    height: 0
    Accessible.role: Accessible.Notification
    Accessible.name: message
}
