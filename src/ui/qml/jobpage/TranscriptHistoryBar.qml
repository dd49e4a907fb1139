import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The job page's undo and redo: the Edit menu with the steps' names, the toolbar buttons and the keys.
// The keys work wherever the menu does; a text field of the page keeps them only for its own typing done
// since the transcript last changed. A disabled Undo or Redo says why.
RowLayout {
    id: bar
    required property QtObject history
    required property Item page

    spacing: 0

    HistoryKeys {
        history: bar.history
        page: bar.page
    }
    Shortcut {
        sequences: ["Ctrl+Z"]
        enabled: bar.history.canUndo
        onActivated: bar.history.undo()
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Z", "Ctrl+Y"]
        enabled: bar.history.canRedo
        onActivated: bar.history.redo()
    }

    Repeater {
        model: [
            { name: "undo", symbol: "arrow.uturn.backward" },
            { name: "redo", symbol: "arrow.uturn.forward" }
        ]
        delegate: Item {
            id: slot
            required property var modelData
            readonly property bool isUndo: modelData.name === "undo"
            implicitWidth: button.implicitWidth
            implicitHeight: button.implicitHeight
            AppToolButton {
                id: button
                objectName: slot.modelData.name + "-button"
                text: slot.isUndo ? "Undo" : "Redo"
                anchors.fill: parent
                symbol: slot.modelData.symbol
                focusPolicy: enabled ? Qt.TabFocus : Qt.NoFocus
                enabled: slot.isUndo ? bar.history.canUndo : bar.history.canRedo
                onClicked: slot.isUndo ? bar.history.undo() : bar.history.redo()
            }
            // On the slot, not the button: a disabled button takes no hover, and its reason is what to show.
            HoverHandler { id: hover }
            ToolTip.visible: hover.hovered || button.visualFocus
            ToolTip.text: slot.isUndo
                ? (bar.history.canUndo ? bar.history.undoText : bar.history.undoReason)
                : (bar.history.canRedo ? bar.history.redoText : bar.history.redoReason)
        }
    }

    AppToolButton {
        id: editButton
        objectName: "edit-menu-button"
        display: AbstractButton.TextOnly
        text: "Edit"
        focusPolicy: Qt.TabFocus
        onClicked: editMenu.open()

        FittingMenu {
            id: editMenu
            objectName: "edit-menu"
            y: editButton.height
            HistoryMenuItem {
                objectName: "undo-item"
                text: bar.history.undoText
                reason: bar.history.undoReason
                shortcutText: "Ctrl+Z"
                enabled: bar.history.canUndo
                onTriggered: bar.history.undo()
            }
            HistoryMenuItem {
                objectName: "redo-item"
                text: bar.history.redoText
                reason: bar.history.redoReason
                shortcutText: "Ctrl+Shift+Z"
                enabled: bar.history.canRedo
                onTriggered: bar.history.redo()
            }
        }
    }
}
