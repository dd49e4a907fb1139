import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "ThemePalette.js" as ThemePalette
import "FocusRegions.js" as FocusRegions

// A sheet outside a window of its own: modal, holding the keyboard while it is open, and in the colour
// scheme in effect, which it takes at once when the scheme changes (a popup does not follow its window's
// palette by itself).
Popup {
    id: popup

    modal: true
    focus: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }

    // The sheet's title, which names it on the accessibility bus. Qt 6.4 publishes a popup as a dialog
    // but names only a Dialog, and its Accessible attached to the popup reaches no published object: the
    // name goes to the popup's item, the parent of its content.
    property string title
    function nameOnBus() {
        const item = popup.contentItem ? popup.contentItem.parent : null
        if (item)
            item.Accessible.name = popup.title
    }
    onTitleChanged: nameOnBus()
    onAboutToShow: nameOnBus()

    // The control that had the keyboard before the sheet opened gets it back when the sheet closes; the
    // popup itself would hand it to the window as a whole.
    property Item focusBeforeOpening: null
    // The control the keyboard starts on once the sheet is open; left null, the first one Tab reaches. The
    // popup holding the focus itself is no control: a screen reader hears of no focus move then and says
    // nothing of the sheet.
    property Item firstFocus: null
    onOpened: {
        const first = popup.firstFocus && popup.firstFocus.visible && popup.firstFocus.enabled
                      ? popup.firstFocus : FocusRegions.firstIn(popup.contentItem)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }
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
