import QtQuick
import Scrivora.Ui 1.0
import "ThemePalette.js" as ThemePalette

// A loader for the view of a popup. A popup's palette reaches a view already shown only when the popup
// opens again, so the view takes the colour scheme itself, at once when it changes.
Loader {
    id: loader

    onLoaded: ThemePalette.paint(item.palette, Theme)
    Connections {
        target: Theme
        function onChanged() {
            if (loader.item)
                ThemePalette.paint(loader.item.palette, Theme)
        }
    }
}
