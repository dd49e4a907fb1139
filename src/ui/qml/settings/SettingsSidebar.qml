import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../common"

// The sheet's sidebar: one row per section; the expandable "Models" group lists its tabs while open.
// A row is highlighted while its tab is the selected one.
Pane {
    id: sidebar

    required property QtObject viewModel
    padding: 8
    background: Rectangle { color: sidebar.palette.alternateBase }

    component SidebarRow: ItemDelegate {
        id: row
        property string symbol
        property string tab
        property int indent: 0
        // A group row shows or hides its tabs; it says which, since Qt Quick publishes no expanded state.
        property bool expandable: false
        property bool expanded: false
        Layout.fillWidth: true
        highlighted: tab !== "" && sidebar.viewModel.selectedTab === tab
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Accessible.description: expandable ? (expanded ? "Expanded" : "Collapsed") : ""
        Accessible.selectable: !expandable
        Accessible.selected: highlighted
        leftPadding: 8 + indent
        topPadding: 4
        bottomPadding: 4
        contentItem: RowLayout {
            spacing: 8
            SymbolIcon { name: row.symbol; size: 14; Layout.preferredWidth: 18 }
            Label { text: row.text; Layout.fillWidth: true; elide: Text.ElideRight }
        }
        onClicked: if (tab !== "") sidebar.viewModel.selectedTab = tab
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 2

        Repeater {
            model: sidebar.viewModel.menuSections
            ColumnLayout {
                id: section
                required property var modelData
                readonly property bool expanded: sidebar.viewModel.expandedSections.indexOf(modelData.title) >= 0
                Layout.fillWidth: true
                spacing: 2
                visible: modelData.items.length > 0

                SidebarRow {
                    objectName: "sidebar-" + section.modelData.title
                    text: section.modelData.title
                    symbol: section.modelData.icon
                    tab: section.modelData.isExpandable ? "" : section.modelData.items[0].tab
                    expandable: section.modelData.isExpandable
                    expanded: section.expanded
                    onClicked: if (section.modelData.isExpandable)
                        sidebar.viewModel.setSectionExpanded(section.modelData.title, !section.expanded)
                    SymbolIcon {
                        visible: section.modelData.isExpandable
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        size: 12
                        name: section.expanded ? "chevron.down" : "chevron.right"
                    }
                }
                Repeater {
                    model: section.modelData.isExpandable && section.expanded ? section.modelData.items : []
                    SidebarRow {
                        required property var modelData
                        objectName: "sidebar-" + modelData.tab
                        text: modelData.tab
                        symbol: modelData.icon
                        tab: modelData.tab
                        indent: 16
                    }
                }
            }
        }
    }
}
