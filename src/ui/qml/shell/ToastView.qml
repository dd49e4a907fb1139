import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0

// The app-wide toast: shows popupTextVM.text, slides in from the trailing edge and out again.
// popupTextVM hides it after 3 s; a tap hides it at once.
Item {
    id: toast
    objectName: "toast"

    readonly property bool shown: popupTextVM.text.length > 0
    property string shownText

    // A notification on the accessibility bus: screen readers speak it as it appears.
    Accessible.role: Accessible.Notification
    Accessible.name: shownText

    implicitWidth: bubble.width
    implicitHeight: bubble.height
    visible: shown || slide.running
    onShownChanged: if (shown) shownText = popupTextVM.text

    Connections {
        target: popupTextVM
        function onTextChanged() {
            if (popupTextVM.text.length > 0)
                toast.shownText = popupTextVM.text
        }
    }

    Rectangle {
        id: shadow
        x: bubble.x
        y: bubble.y + 2
        width: bubble.width
        height: bubble.height
        radius: 10
        color: Theme.separator
    }

    Rectangle {
        id: bubble
        objectName: "toast-bubble"
        x: toast.shown ? 0 : width + 20
        width: content.implicitWidth + 24
        height: content.implicitHeight + 20
        radius: 10
        // Raised above the page in either scheme, as a control is.
        color: Theme.controlFill
        border.color: Theme.separator

        Behavior on x {
            NumberAnimation {
                id: slide
                duration: 250
                easing.type: Easing.OutCubic
            }
        }

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: "transparent"
                border.color: message.color
                border.width: 1.5

                Label {
                    anchors.centerIn: parent
                    text: "i"
                    font.bold: true
                    font.pixelSize: Math.round(11 * Theme.textScale)
                    color: message.color
                }
            }
            Label {
                id: message
                objectName: "toast-text"
                anchors.verticalCenter: parent.verticalCenter
                // A long reason (a failed download's, say) wraps instead of running off the window.
                width: Math.min(implicitWidth, 560)
                wrapMode: Text.Wrap
                text: toast.shownText
                textFormat: Text.PlainText
                color: palette.windowText
            }
        }

        TapHandler {
            onTapped: popupTextVM.dismiss()
        }
    }
}
