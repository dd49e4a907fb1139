import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "ThemePalette.js" as ThemePalette

// A sheet outside a window of its own: modal, holding the keyboard while it is open, and in the colour
// scheme in effect, which it takes at once when the scheme changes (a popup does not follow its window's
// palette by itself).
Popup {
    id: popup

    modal: true
    focus: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }

    // The control that had the keyboard before the sheet opened gets it back when the sheet closes; the
    // popup itself would hand it to the window as a whole.
    property Item focusBeforeOpening: null
    Connections {
        target: popup
        function onAboutToShow() { popup.focusBeforeOpening = popup.parent ? popup.parent.Window.activeFocusItem : null }
        function onClosed() {
            const previous = popup.focusBeforeOpening
            popup.focusBeforeOpening = null
            if (previous && previous.visible && previous.enabled)
                previous.forceActiveFocus(Qt.PopupFocusReason)
        }
    }

    Component.onCompleted: ThemePalette.paint(popup.palette, Theme)
    Connections {
        target: Theme
        function onChanged() { ThemePalette.paint(popup.palette, Theme) }
    }
}
