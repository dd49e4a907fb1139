import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "../common"

// The main window's content: the home view, the presented sheets, the first-run sheet and the app-wide
// toast over them all.
Item {
    id: content
    objectName: "content-view"
    implicitWidth: 1200
    implicitHeight: 770

    HomeView {
        anchors.fill: parent

        TapHandler {
            enabled: popupTextVM.text.length > 0
            onTapped: popupTextVM.dismiss()
        }
    }

    // Over the sheets and the first-run sheet too, so a failure told while one is open is seen. A sheet's
    // close button sits in its top trailing corner, so the toast ends before that corner.
    ToastView {
        id: toast
        parent: Overlay.overlay || content
        z: 1000
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 10
        anchors.rightMargin: sheetStack.front && sheetStack.front.opened
                             ? Math.max(10, parent.width - sheetStack.front.x - sheetStack.front.width + closeCorner)
                             : 10

        readonly property int closeCorner: 72
    }

    UpdateResultView {
        anchors.centerIn: parent
    }

    SheetStack {
        id: sheetStack
        anchors.fill: parent
    }

    ThemedPopup {
        id: sheet
        objectName: "onboarding-sheet"
        title: "Welcome to Scrivora"
        parent: Overlay.overlay
        x: (parent.width - width) / 2
        // Centred, and clear of the toast at the window's top edge however many lines it takes.
        y: Math.max((parent.height - height) / 2, toast.visible ? toast.y + toast.height + 8 : 0)
        width: 800
        height: Math.min(700, content.height - 112)
        padding: 0
        closePolicy: Popup.CloseOnEscape
        firstFocus: welcome.item ? welcome.item.firstFocus : null

        background: Rectangle {
            radius: 12
            color: palette.window
            border.color: Theme.edge
        }
        // Dismissed in any way, the sheet records that onboarding is finished.
        onClosed: onboardingGate.showOnboarding = false

        Connections {
            target: onboardingGate
            function onShowOnboardingChanged() {
                if (onboardingGate.showOnboarding)
                    sheet.open()
                else
                    sheet.close()
            }
        }

        ThemedLoader {
            id: welcome
            anchors.fill: parent
            active: sheet.visible
            sourceComponent: OnboardingView {
                onboarding: onboardingGate.makeOnboarding()
            }
        }
    }
}
