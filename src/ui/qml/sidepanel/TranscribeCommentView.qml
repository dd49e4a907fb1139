import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0

// The Notes tab: a plain-text editor on the job's notes; every change is saved.
Item {
    id: view
    objectName: "notes-tab"

    property QtObject panelVM
    readonly property QtObject tabVM: panelVM ? panelVM.makeTabVM(3, view) : null

    ScrollView {
        anchors.fill: parent
        anchors.margins: 10
        background: Rectangle {
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: Qt.alpha(Theme.neutral, 0.2)
        }
        TextArea {
            id: editor
            objectName: "notes-editor"
            Accessible.name: "Notes"
            // Tab moves on, as in every other field, so the keyboard never stays trapped in the notes.
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            topPadding: 8
            bottomPadding: 8
            leftPadding: 8
            rightPadding: 0
            background: null
            text: view.tabVM ? view.tabVM.notes : ""
            onTextChanged: if (view.tabVM && view.tabVM.notes !== text) view.tabVM.notes = text
        }
    }
}
