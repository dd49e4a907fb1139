import QtQuick
import "../jobpage"

// The page of the job the window shows; a fresh page each time another job opens.
Item {
    id: host
    objectName: "job-page"

    property QtObject job
    readonly property QtObject pageVM: jobPages.pageFor(job)
    readonly property var regions: loader.item ? loader.item.regions : []

    onPageVMChanged: {
        loader.active = false
        loader.active = pageVM !== null
    }

    Component {
        id: page
        TranscribeJobView {
            pageVM: host.pageVM
            onLeave: mainWindowVM.leaveJob(host.job)
        }
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: host.pageVM !== null
        sourceComponent: page
    }
}
