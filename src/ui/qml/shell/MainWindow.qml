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

    // Ctrl+Q ends the program from any of its windows; it closes this one first, so whatever closing asks
    // is asked, and a close refused keeps the program running.
    Shortcut {
        sequence: StandardKey.Quit
        context: Qt.ApplicationShortcut
        onActivated: {
            window.close()
            if (!window.visible)
                Qt.quit()
        }
    }

    ContentView {
        anchors.fill: parent
    }
}
