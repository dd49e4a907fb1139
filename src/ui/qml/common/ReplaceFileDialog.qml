import QtQuick
import QtQuick.Controls

// Asks before a save replaces a file that is already there. `question` is a ReplaceFileQuestion: the
// dialog shows while it waits for an answer; names of the buttons start with namePrefix.
Dialog {
    id: dialog
    required property QtObject question
    property string namePrefix: ""

    objectName: namePrefix + "replace-dialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: question.title
    closePolicy: Popup.CloseOnEscape
    onRejected: question.cancel()

    Connections {
        target: dialog.question
        function onChanged() {
            if (dialog.question.pending)
                dialog.open()
            else
                dialog.close()
        }
    }

    Label {
        objectName: dialog.namePrefix + "replace-detail"
        width: Math.min(implicitWidth, 420)
        text: dialog.question.detail
        textFormat: Text.PlainText
        // A path with no space breaks where it must; words break only between them.
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    }

    footer: DialogButtonBox {
        AppButton {
            objectName: dialog.namePrefix + "replace-confirm"
            text: "Replace"
            kind: "destructive"
            onClicked: dialog.question.replace()
        }
        AppButton {
            objectName: dialog.namePrefix + "replace-cancel"
            text: "Cancel"
            onClicked: dialog.question.cancel()
        }
    }
}
