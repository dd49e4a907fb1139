import QtQuick
import QtQuick.Controls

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
        Button {
            objectName: "cancel-recording-yes"
            text: "Yes"
            palette.buttonText: "#d0302a"
            onClicked: dialog.sheetVM.confirmCancel()
        }
        Button {
            objectName: "cancel-recording-no"
            text: "No"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
