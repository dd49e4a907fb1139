import QtQuick
import QtQuick.Dialogs

// A dialog that saves a file. Its file name field has the keyboard when it opens, the name selected, so a
// name is typed first: the dialog Qt 6.4 draws itself gives the keyboard to its folder list instead. Return
// in the field saves, as in every desktop's save dialog; Qt's own field takes the name and does nothing more.
// Qt's dialog publishes its up button, its root folder button ("/") and its folder rows without names a
// screen reader can say; they are named here: "Parent Folder", "Root Folder" and each row by its file name.
FileDialog {
    id: dialog
    fileMode: FileDialog.SaveFile

    // The first item under item (itself included) that matches accepts, else null.
    function find(item, accepts) {
        if (accepts(item))
            return item
        for (let index = 0; index < item.children.length; ++index) {
            const found = find(item.children[index], accepts)
            if (found)
                return found
        }
        return null
    }
    // The first item that matches accepts, looked for from start outwards through its parents.
    function findAround(start, accepts) {
        for (let item = start; item; item = item.parent) {
            const found = find(item, accepts)
            if (found)
                return found
        }
        return null
    }

    function isAcceptButton(item) {
        return item.visible && item.enabled && item.text === dialog.acceptLabel && item.checkable !== undefined
    }
    function acceptTyped(field) {
        const button = findAround(field, isAcceptButton)
        if (button)
            button.clicked()
    }

    function nameRows(list) {
        const rows = list.contentItem.children
        for (let index = 0; index < rows.length; ++index) {
            const row = rows[index]
            if (row.fileName !== undefined)
                row.Accessible.name = Qt.binding(() => row.fileName)
        }
    }
    function nameParts(field) {
        const up = findAround(field, (item) => item.icon !== undefined && String(item.icon.source).indexOf("up-icon") >= 0)
        if (up)
            up.Accessible.name = "Parent Folder"
        const root = findAround(field, (item) => item.checkable !== undefined && item.text === "/")
        if (root)
            root.Accessible.name = "Root Folder"
        const list = findAround(field, (item) => item.objectName === "fileDialogListView")
        if (list && list !== dialog.namedList) {
            dialog.namedList = list
            // The list can outlive this dialog object, which leaves its id null.
            list.contentItem.childrenChanged.connect(() => { if (dialog) dialog.nameRows(list) })
            nameRows(list)
        }
    }
    property Item wiredField: null
    property Item namedList: null

    // The dialog's focused list sits inside the dialog; the field is found from there outwards.
    function focusFileName() {
        const field = findAround(parentWindow ? parentWindow.activeFocusItem : null,
                                 (item) => item.objectName === "fileNameTextField" && item.visible)
        if (!field)
            return
        if (dialog.wiredField !== field) {
            dialog.wiredField = field
            // Qt.callLater: the field hands its text to the dialog once Return has finished editing.
            field.accepted.connect(() => Qt.callLater(dialog.acceptTyped, field))
        }
        nameParts(field)
        field.forceActiveFocus(Qt.TabFocusReason)
        field.selectAll()
    }
    onVisibleChanged: if (visible) Qt.callLater(focusFileName)
}
