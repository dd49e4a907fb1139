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

    Component.onCompleted: ThemePalette.paint(popup.palette, Theme)
    Connections {
        target: Theme
        function onChanged() { ThemePalette.paint(popup.palette, Theme) }
    }
}
