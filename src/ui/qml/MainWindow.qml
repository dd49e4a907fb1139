import QtQuick
import QtQuick.Controls

// The main window. Its real content (job list and job page) replaces PlaceholderView later.
ApplicationWindow {
    id: window
    objectName: "main-window"
    title: "Scrivora"
    width: 1200
    height: 770
    minimumWidth: 1200
    minimumHeight: 770

    PlaceholderView {
        anchors.fill: parent

        TapHandler {
            enabled: popupTextVM.text.length > 0
            onTapped: popupTextVM.dismiss()
        }
    }

    ToastView {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 10
        anchors.rightMargin: 10
    }

    UpdateResultView {
        anchors.centerIn: parent
    }
}
