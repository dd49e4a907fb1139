import QtQuick
import QtQuick.Controls
import Scrivora.Ui 1.0

// The top of the page's right panel: the player in the layout the job's type calls for, or a notice
// for a job without playable media.
Item {
    id: root
    required property QtObject pageVM

    implicitWidth: 450
    implicitHeight: 420

    Label {
        objectName: "unsupported-media"
        visible: root.pageVM.previewKind === "unsupported"
        anchors.centerIn: parent
        text: "Unsupported media type"
        color: Theme.destructive
    }
    Loader {
        anchors.fill: parent
        active: root.pageVM.player !== null
        sourceComponent: MediaPlayView {
            player: root.pageVM.player
            job: root.pageVM.job
        }
    }
}
