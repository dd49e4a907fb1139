import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"
import "../common/Symbols.js" as Symbols

// The settings sheet: a header with the close button, the sidebar of sections (the "Models" group
// folds), and the page of the selected tab. Pages that are not part of the program yet show nothing.
Pane {
    id: sheet
    objectName: "settings-sheet"

    required property QtObject viewModel
    readonly property string title: "Settings"
    // The sheet opens on its sidebar's selected row, as desktop settings windows do.
    readonly property Item firstFocus: sidebar.selectedRow

    // Wider with larger text, so the sidebar's names and the page keep their room, within the window.
    implicitWidth: Math.min(Math.round(900 * Theme.textScale), Window.window ? Window.window.width - 48 : 900)
    implicitHeight: 680
    padding: 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Pane {
            Layout.fillWidth: true
            padding: 12
            background: Rectangle { color: sheet.palette.alternateBase }
            RowLayout {
                anchors.fill: parent
                Label { text: "Settings"; font.pixelSize: Math.round(20 * Theme.textScale); font.weight: Font.DemiBold }
                Item { Layout.fillWidth: true }
                HeaderCloseButton {
                    objectName: "settings-close"
                    onClicked: sheet.viewModel.close()
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            SettingsSidebar {
                id: sidebar
                Layout.preferredWidth: Math.round(220 * Theme.textScale)
                Layout.fillHeight: true
                viewModel: sheet.viewModel
            }
            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Theme.separator }

            Loader {
                id: page
                objectName: "settings-page"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 400
                Layout.minimumHeight: 300

                // A new page view for every page; views without a view model of their own get none.
                function reload() {
                    source = ""
                    if (sheet.viewModel.pageUrl.toString() === "")
                        return
                    if (sheet.viewModel.page)
                        setSource(sheet.viewModel.pageUrl, { "page": sheet.viewModel.page })
                    else
                        setSource(sheet.viewModel.pageUrl)
                }
                Component.onCompleted: reload()
                Connections {
                    target: sheet.viewModel
                    function onPageChanged() { page.reload() }
                }
            }
        }
    }
}
