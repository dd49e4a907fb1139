import QtQuick
import QtQuick.Controls
import "../common"

// The main window; ContentView is all of its content.
ThemedWindow {
    id: window
    objectName: "main-window"
    title: "Scrivora"
    width: 1200
    height: 770
    minimumWidth: 1200
    minimumHeight: 770

    // The onboarding check runs each time the window is shown.
    onVisibleChanged: if (visible) onboardingGate.start()

    ContentView {
        anchors.fill: parent
    }
}
