import QtQuick
import QtQuick.Controls

// The question before a job goes: keep its media file or delete it with the job. Shared by the job list
// and the job page; names of its buttons start with namePrefix.
Dialog {
    id: dialog
    property string namePrefix: ""
    signal deleteChosen(bool deleteFiles)
    signal cancelled()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: "Are you sure you want to delete this job?"
    closePolicy: Popup.CloseOnEscape
    onRejected: dialog.cancelled()
    footer: DialogButtonBox {
        AppButton {
            objectName: dialog.namePrefix + "confirm-delete"
            text: "Delete"
            onClicked: dialog.deleteChosen(false)
        }
        AppButton {
            objectName: dialog.namePrefix + "confirm-delete-files"
            text: "Delete and the record file"
            onClicked: dialog.deleteChosen(true)
        }
        AppButton {
            objectName: dialog.namePrefix + "cancel-delete"
            text: "Cancel"
            onClicked: dialog.cancelled()
        }
    }
}
