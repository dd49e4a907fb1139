import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "../common"

// The sheets the presenter holds, each a modal popup over everything shown before it; Escape closes
// the frontmost, which leaves the presenter's stack.
Item {
    id: stack
    objectName: "sheet-stack"

    // The frontmost sheet's popup; null while only the window shows.
    readonly property var front: sheets.count > 0 ? sheets.objectAt(sheets.count - 1) : null

    Instantiator {
        id: sheets
        model: sheetPresenter
        delegate: ThemedPopup {
            id: sheet
            required property url viewUrl
            required property QtObject viewModel
            objectName: "presented-sheet"
            // Each view presented here says its title.
            title: content.item && content.item.title ? content.item.title : ""
            // A view may name the control a person starts on.
            firstFocus: content.item && content.item.firstFocus ? content.item.firstFocus : null
            parent: stack
            anchors.centerIn: parent
            padding: 0
            // A view that answers Escape itself (it may ask before closing) keeps the popup open.
            closePolicy: content.item && content.item.handlesEscape ? Popup.NoAutoClose : Popup.CloseOnEscape
            background: Rectangle {
                radius: 12
                color: sheet.palette.window
            }
            onClosed: sheetPresenter.dismiss(viewModel)
            Component.onCompleted: open()

            ThemedLoader {
                id: content
                focus: true
                Component.onCompleted: setSource(sheet.viewUrl, { "viewModel": sheet.viewModel })
                // Views that ask to be closed with a signal of their own leave the stack the same way.
                onLoaded: if (item.dismissRequested)
                    item.dismissRequested.connect(() => sheetPresenter.dismiss(sheet.viewModel))

                SheetEdge {}
            }
        }
    }
}
