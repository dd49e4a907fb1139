import QtQuick
import QtQuick.Dialogs

// A dialog that saves a file. Its file name field has the keyboard when it opens, the name selected, so a
// name is typed first: the dialog Qt 6.4 draws itself gives the keyboard to its folder list instead.
FileDialog {
    id: dialog
    fileMode: FileDialog.SaveFile

    function nameField(item) {
        if (item.objectName === "fileNameTextField" && item.visible)
            return item
        for (let index = 0; index < item.children.length; ++index) {
            const found = nameField(item.children[index])
            if (found)
                return found
        }
        return null
    }
    // The dialog's focused list sits inside the dialog; the field is found from there outwards.
    function focusFileName() {
        for (let item = parentWindow ? parentWindow.activeFocusItem : null; item; item = item.parent) {
            const field = nameField(item)
            if (field) {
                field.forceActiveFocus(Qt.TabFocusReason)
                field.selectAll()
                return
            }
        }
    }
    onVisibleChanged: if (visible) Qt.callLater(focusFileName)
}
