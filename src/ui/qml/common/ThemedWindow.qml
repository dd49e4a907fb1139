import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0

// A top-level window in the colour scheme in effect. The palette is set on the window itself: the controls'
// style keeps light defaults of its own that only an explicit palette overrides.
ApplicationWindow {
    readonly property var themeColors: Theme.colors

    palette.window: themeColors.window
    palette.windowText: themeColors.windowText
    palette.base: themeColors.base
    palette.alternateBase: themeColors.alternateBase
    palette.text: themeColors.text
    palette.button: themeColors.button
    palette.buttonText: themeColors.buttonText
    palette.brightText: themeColors.brightText
    palette.highlight: themeColors.highlight
    palette.highlightedText: themeColors.highlightedText
    palette.placeholderText: themeColors.placeholderText
    palette.light: themeColors.light
    palette.midlight: themeColors.midlight
    palette.mid: themeColors.mid
    palette.dark: themeColors.dark
    palette.shadow: themeColors.shadow
    palette.link: themeColors.link
    palette.linkVisited: themeColors.linkVisited
    palette.toolTipBase: themeColors.toolTipBase
    palette.toolTipText: themeColors.toolTipText
    palette.disabled.text: themeColors.disabledText
    palette.disabled.windowText: themeColors.disabledText
    palette.disabled.buttonText: themeColors.disabledText
    palette.disabled.button: themeColors.disabledButton
    palette.disabled.highlight: themeColors.disabledHighlight
}
