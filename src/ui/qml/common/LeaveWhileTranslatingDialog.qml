import QtQuick
import QtQuick.Controls

// Asked before leaving a job whose translation still runs.
Dialog {
    id: dialog
    signal leaveChosen()
    signal cancelled()

    objectName: "leave-while-translating"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "The translation is still in process. Would you like to leave anyway?"
    closePolicy: Popup.CloseOnEscape
    onRejected: dialog.cancelled()
    footer: DialogButtonBox {
        Button {
            objectName: "leave-confirm"
            text: "Leave"
            palette.buttonText: "red"
            onClicked: dialog.leaveChosen()
        }
        Button {
            objectName: "leave-cancel"
            text: "Cancel"
            onClicked: dialog.cancelled()
        }
    }
}
