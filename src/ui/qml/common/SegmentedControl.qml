import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "Accessibility.js" as Accessibility

// One choice among a few, side by side in a rounded groove: the chosen segment is filled with the accent.
// options are strings or {value, label} pairs; each segment is named namePrefix + its value. The owner
// keeps the choice: value shows it, picked asks for a change.
Rectangle {
    id: control

    property var options: []
    property string value
    property string namePrefix
    // Segments share the width given to the control instead of taking their text's.
    property bool fillWidth: false
    // The segments switch pages: a page tab list on the accessibility bus, whose chosen tab is selected.
    property bool pages: false
    signal picked(string value)
    // The widest segment's own width; sharing segments all take it, so they come out even, unless the width
    // given is too narrow for that (large text), when each takes its text's share.
    property real widest: 0
    readonly property bool even: width >= options.length * (widest + segments.spacing) + 2

    implicitWidth: fillWidth ? options.length * (widest + segments.spacing) + 2 : segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 7
    color: enabled ? Theme.controlTrack : Theme.disabledFill
    Accessible.role: pages ? Accessible.PageTabList : Accessible.Grouping

    // What both kinds of segment show: the text, and the chosen one filled with the accent.
    component SegmentText: Text {
        required property Item segment
        required property bool chosen
        // The segment is set just after this is made, so the first look finds none.
        text: segment ? segment.text : ""
        font: segment ? segment.font : Qt.application.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: !control.enabled ? Theme.disabledText : chosen ? Theme.onAccent : Theme.colors.buttonText
    }
    component SegmentBackground: Rectangle {
        required property Item segment
        required property bool chosen
        implicitHeight: 24
        radius: 5
        color: chosen ? (control.enabled ? Theme.accent : Theme.disabledAccent)
             : segment && segment.down ? Qt.rgba(0, 0, 0, 0.1) : "transparent"
        FocusRing { shown: segment !== null && segment.visualFocus; gap: 0 }
    }

    component ChoiceSegment: AbstractButton {
        id: segment
        required property var modelData
        readonly property string optionValue: typeof modelData === "string" ? modelData : modelData.value
        readonly property bool selected: control.value === optionValue
        objectName: control.namePrefix + optionValue
        Layout.fillWidth: control.fillWidth
        Layout.preferredWidth: control.fillWidth && control.even ? control.widest : implicitWidth
        onImplicitWidthChanged: control.widest = Math.max(control.widest, implicitWidth)
        Layout.fillHeight: true
        checked: selected
        // Left out of the bus's focus list while disabled, as Qt 6.4 does not say so.
        focusPolicy: enabled ? Qt.TabFocus : Qt.NoFocus
        Accessible.focusable: enabled
        Accessible.onPressAction: Accessibility.press(segment)
        Accessible.onToggleAction: Accessibility.press(segment)
        horizontalPadding: control.fillWidth ? 4 : 12
        verticalPadding: 4
        text: typeof modelData === "string" ? modelData : modelData.label
        onClicked: {
            checked = Qt.binding(() => segment.selected)
            control.picked(optionValue)
        }
        contentItem: SegmentText { segment: segment; chosen: segment.selected }
        background: SegmentBackground { segment: segment; chosen: segment.selected }
    }
    // A tab publishes the role of a page tab and its selected state, which a plain button cannot.
    component PageSegment: TabButton {
        id: segment
        required property var modelData
        readonly property string optionValue: typeof modelData === "string" ? modelData : modelData.value
        readonly property bool selected: control.value === optionValue
        objectName: control.namePrefix + optionValue
        Layout.fillWidth: control.fillWidth
        Layout.preferredWidth: control.fillWidth && control.even ? control.widest : implicitWidth
        onImplicitWidthChanged: control.widest = Math.max(control.widest, implicitWidth)
        Layout.fillHeight: true
        checked: selected
        // Left out of the bus's focus list while disabled, as Qt 6.4 does not say so.
        focusPolicy: enabled ? Qt.TabFocus : Qt.NoFocus
        Accessible.focusable: enabled
        Accessible.selectable: true
        Accessible.selected: selected
        Accessible.onPressAction: Accessibility.press(segment)
        Accessible.onToggleAction: Accessibility.press(segment)
        horizontalPadding: control.fillWidth ? 4 : 12
        verticalPadding: 4
        text: typeof modelData === "string" ? modelData : modelData.label
        onClicked: {
            checked = Qt.binding(() => segment.selected)
            control.picked(optionValue)
        }
        contentItem: SegmentText { segment: segment; chosen: segment.selected }
        background: SegmentBackground { segment: segment; chosen: segment.selected }
    }

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        // A choice is a checkable button; a page a tab, since Qt's buttons publish only their own role.
        Repeater {
            model: control.pages ? [] : control.options
            delegate: ChoiceSegment { checkable: true }
        }
        Repeater {
            model: control.pages ? control.options : []
            delegate: PageSegment {}
        }
    }
}
