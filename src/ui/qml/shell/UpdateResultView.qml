import QtQuick
import QtQuick.Controls
import "../common"

// Shows the outcome of an update check that updaterVM publishes; closing it clears the outcome.
Dialog {
    id: dialog
    objectName: "update-result"
    title: "Software Update"
    modal: true
    width: 420

    Label {
        objectName: "update-result-text"
        width: parent.width
        text: updaterVM.resultText
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
    }

    footer: DialogButtonBox {
        AppButton {
            objectName: "update-download"
            text: "Download"
            visible: updaterVM.updateAvailable && updaterVM.downloadUrl.toString().length > 0
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: Qt.openUrlExternally(updaterVM.downloadUrl)
        }
        AppButton {
            objectName: "update-ok"
            text: "OK"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    onClosed: if (updaterVM.resultText.length > 0) updaterVM.clearResult()

    Connections {
        target: updaterVM
        function onResultChanged() {
            if (updaterVM.resultText.length > 0)
                dialog.open()
            else
                dialog.close()
        }
    }
}
