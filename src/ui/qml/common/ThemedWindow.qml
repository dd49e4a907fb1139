import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "ThemePalette.js" as ThemePalette

// A top-level window in the colour scheme and text size in effect. The palette is set on the window itself:
// the controls' style keeps light defaults of its own that only an explicit palette overrides.
ApplicationWindow {
    id: window
    font: Theme.font

    Component.onCompleted: ThemePalette.paint(window.palette, Theme)
    Connections {
        target: Theme
        function onChanged() { ThemePalette.paint(window.palette, Theme) }
    }
}
