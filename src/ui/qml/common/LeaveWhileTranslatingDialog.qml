import QtQuick
import QtQuick.Controls

// Asked before leaving a job whose translation still runs. The page and its side panel each hold one;
// namePrefix keeps their names apart.
Dialog {
    id: dialog
    property string namePrefix: ""
    signal leaveChosen()
    signal cancelled()

    objectName: namePrefix + "leave-while-translating"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "The translation is still in process. Would you like to leave anyway?"
    closePolicy: Popup.CloseOnEscape
    onRejected: dialog.cancelled()
    footer: DialogButtonBox {
        AppButton {
            objectName: dialog.namePrefix + "leave-confirm"
            text: "Leave"
            kind: "destructive"
            onClicked: dialog.leaveChosen()
        }
        AppButton {
            objectName: dialog.namePrefix + "leave-cancel"
            text: "Cancel"
            onClicked: dialog.cancelled()
        }
    }
}
