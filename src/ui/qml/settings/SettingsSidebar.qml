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
        // The list is one Tab stop, its selected row (or the folded group holding it); the arrows move
        // between the rows.
        property bool holdsSelection: false
        readonly property bool sidebarRow: true
        focusPolicy: highlighted || holdsSelection ? Qt.StrongFocus : Qt.ClickFocus
        Keys.onUpPressed: sidebar.moveFocus(row, -1)
        Keys.onDownPressed: sidebar.moveFocus(row, 1)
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

    function rows(item) {
        let found = []
        for (let index = 0; index < item.children.length; ++index) {
            const child = item.children[index]
            if (!child.visible)
                continue
            found = found.concat(child.sidebarRow === true ? [child] : rows(child))
        }
        return found
    }
    // The row that is the list's Tab stop.
    readonly property Item selectedRow: rows(column).find((row) => row.highlighted || row.holdsSelection) ?? null
    // The focus goes to the row above or below, in the order they are shown; the ends stay put.
    function moveFocus(row, step) {
        const shown = rows(column).sort((a, b) => a.mapToItem(column, 0, 0).y - b.mapToItem(column, 0, 0).y)
        const next = shown[shown.indexOf(row) + step]
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    ColumnLayout {
        id: column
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
                    holdsSelection: expandable && !expanded
                        && section.modelData.items.some((item) => item.tab === sidebar.viewModel.selectedTab)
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
