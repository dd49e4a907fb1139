import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// The application's menu button: a rounded panel like a button's with a chevron, greyed when disabled.
// With nothing to choose it is disabled, rather than opening an empty list. Its list is as wide as its
// widest entry (within the window), so no name is cut; delegates take the list's width.
ComboBox {
    id: control

    enabled: count > 0
    // Shown in the secondary colour while nothing is chosen, so an empty box still says what it is for.
    property string placeholderText
    readonly property bool showsPlaceholder: currentIndex < 0 && placeholderText.length > 0

    Accessible.name: Accessibility.rowTitle(control) || placeholderText
    Accessible.description: displayText
    // Qt 6.4 publishes a disabled control as enabled and focusable; saying it cannot take the focus at
    // least tells the bus what Tab does, which skips it.
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    Accessible.focusable: enabled
    // The arrows open a closed box at its current entry, as a desktop's menu button does; Qt 6.4's box
    // ignores them.
    Keys.onDownPressed: (event) => openByKey(event)
    Keys.onUpPressed: (event) => openByKey(event)
    function openByKey(event) {
        event.accepted = !popup.visible
        if (event.accepted)
            popup.open()
    }

    leftPadding: 10
    rightPadding: 10 + indicator.width
    // Wide enough for the placeholder too, which no entry need be as long as.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            Math.ceil(Math.max(implicitContentWidth, placeholderWidth.advanceWidth, widestText))
                            + leftPadding + rightPadding)

    // The text shown, or with WidestText the widest entry, measured in the font as drawn: Qt measures
    // the widest entry once, so at a larger desktop text size the box kept its width and cut the name.
    readonly property real widestText: {
        let widest = textWidth.advanceWidth(displayText)
        if (implicitContentWidthPolicy === ComboBox.WidestText && model !== undefined)
            for (let i = 0; i < count; ++i)
                widest = Math.max(widest, textWidth.advanceWidth(textAt(i)))
        return widest
    }
    FontMetrics {
        id: textWidth
        font: control.font
    }

    readonly property real widestEntry: {
        const list = popup.contentItem
        const entries = list && list.contentItem ? list.contentItem.children : []
        let widest = 0
        for (let i = 0; i < entries.length; ++i)
            widest = Math.max(widest, entries[i].implicitWidth)
        return widest
    }
    readonly property real windowWidth: Window.window ? Window.width : Infinity
    popup.margins: 10
    popup.width: Math.min(Math.max(width, widestEntry + popup.leftPadding + popup.rightPadding),
                          windowWidth - 2 * popup.margins)

    TextMetrics {
        id: placeholderWidth
        font: control.font
        text: control.placeholderText
    }

    indicator: SymbolIcon {
        x: control.width - width - 8
        y: (control.height - height) / 2
        size: 12
        name: "chevron.down"
        color: control.enabled ? Theme.colors.buttonText : Theme.disabledText
    }

    contentItem: Text {
        text: control.showsPlaceholder ? control.placeholderText : control.displayText
        font: control.font
        color: !control.enabled ? Theme.disabledText : control.showsPlaceholder ? Theme.secondaryText : Theme.colors.buttonText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 28
        radius: 6
        color: control.enabled ? Theme.controlFill : Theme.disabledFill
        border.width: 1
        border.color: control.enabled ? Theme.controlBorder : Theme.disabledFill
        FocusRing { shown: control.visualFocus }
    }
}
