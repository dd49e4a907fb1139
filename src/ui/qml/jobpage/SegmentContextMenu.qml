import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0
import "../common"

// The actions on one segment: play, favourite, a new segment after it, merging with a neighbour,
// a speaker, and deletion (which the table confirms).
FittingMenu {
    id: menu

    property QtObject segment
    property QtObject actions
    // Read when the menu opens, so the entries follow the segment as it is now.
    property var speakers: []
    property bool canMergeUp: false
    property bool canMergeDown: false
    // False while the job's media is missing.
    property bool canPlay: true

    signal playRequested(QtObject segment)

    function openFor(target) {
        segment = target
        speakers = actions.speakerItems(target)
        canMergeUp = actions.canMergeUp(target)
        canMergeDown = actions.canMergeDown(target)
        popup()
    }

    MenuItem {
        objectName: "menu-play"
        text: "Play"
        enabled: menu.canPlay
        onTriggered: {
            menu.actions.play(menu.segment)
            menu.playRequested(menu.segment)
        }
    }
    MenuItem {
        objectName: "menu-favorite"
        text: menu.segment && menu.segment.favorite ? "Unfavorite" : "Favorite"
        onTriggered: menu.actions.toggleFavorite(menu.segment)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "menu-new-segment"
        text: "New Segment"
        onTriggered: menu.actions.newSegment(menu.segment)
    }
    MenuItem {
        objectName: "menu-merge-up"
        text: "Merge Up"
        enabled: menu.canMergeUp
        onTriggered: menu.actions.mergeUp(menu.segment)
    }
    MenuItem {
        objectName: "menu-merge-down"
        text: "Merge Down"
        enabled: menu.canMergeDown
        onTriggered: menu.actions.mergeDown(menu.segment)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "menu-no-speakers"
        text: "No speakers"
        enabled: false
        visible: menu.speakers.length === 0
        height: visible ? implicitHeight : 0
    }
    Instantiator {
        model: menu.speakers
        delegate: CheckMenuItem {
            required property var modelData
            objectName: "menu-speaker-" + modelData.name
            text: modelData.name
            checked: modelData.checked
            onTriggered: menu.actions.assignSpeaker(menu.segment, modelData.id)
        }
        onObjectAdded: (index, object) => menu.insertItem(7 + index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "menu-delete"
        text: "Delete"
        palette.text: Theme.destructive
        onTriggered: menu.actions.requestDelete(menu.segment)
    }
}
