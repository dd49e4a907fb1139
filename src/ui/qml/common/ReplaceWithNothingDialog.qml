import QtQuick
import QtQuick.Controls

// Asked before Replace All with an empty replacement, which would delete every match of `keyword`.
Dialog {
    id: dialog
    property string keyword
    property int matches
    signal deleteChosen()
    signal cancelled()

    objectName: "replace-with-nothing"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    // Fixed, since a wrapped text's natural width would feed back into the dialog's.
    contentWidth: 420
    title: "Replace with nothing?"
    closePolicy: Popup.CloseOnEscape
    onRejected: dialog.cancelled()

    Label {
        objectName: "replace-with-nothing-detail"
        width: dialog.availableWidth
        text: "Every “" + dialog.keyword + "” is deleted from the transcript ("
            + (dialog.matches === 1 ? "1 match" : dialog.matches + " matches") + "). Undo brings them back."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        AppButton {
            objectName: "replace-with-nothing-confirm"
            text: "Delete Matches"
            kind: "destructive"
            onClicked: dialog.deleteChosen()
        }
        AppButton {
            objectName: "replace-with-nothing-cancel"
            text: "Cancel"
            onClicked: dialog.cancelled()
        }
    }
}
