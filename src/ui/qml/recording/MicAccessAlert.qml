import QtQuick
import QtQuick.Controls
import "../common"

// "Microphone Access Needed", with a way to the sound settings.
Dialog {
    id: dialog
    property QtObject sheetVM
    objectName: "mic-access-alert"
    title: "Microphone Access Needed"
    modal: true
    anchors.centerIn: parent
    width: 360
    visible: sheetVM.showMicPermissionAlert
    closePolicy: Popup.CloseOnEscape
    onClosed: if (sheetVM.showMicPermissionAlert) sheetVM.closeMicPermissionAlert()

    Label {
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.sheetVM.micPermissionMessage
    }
    footer: DialogButtonBox {
        AppButton { text: "Open Settings"; onClicked: dialog.sheetVM.openMicrophoneSettings() }
        AppButton { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
    }
}
