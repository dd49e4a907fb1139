import QtQuick
import QtQuick.Controls
import "../common"

// "Cancel Recording?": Yes discards the recording, No keeps it.
Dialog {
    id: dialog
    property QtObject sheetVM
    objectName: "cancel-recording-dialog"
    title: "Cancel Recording?"
    modal: true
    anchors.centerIn: parent
    width: 360
    visible: sheetVM.showCancelConfirm
    closePolicy: Popup.CloseOnEscape
    onClosed: if (sheetVM.showCancelConfirm) sheetVM.keepRecording()

    Label {
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.sheetVM.cancelMessage
    }
    footer: DialogButtonBox {
        AppButton {
            objectName: "cancel-recording-yes"
            text: "Yes"
            kind: "destructive"
            onClicked: dialog.sheetVM.confirmCancel()
        }
        AppButton {
            objectName: "cancel-recording-no"
            text: "No"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
