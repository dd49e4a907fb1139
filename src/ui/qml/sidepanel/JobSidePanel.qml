import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// The job side panel: a tab bar over the selected tab's view. Only the selected tab's view exists;
// leaving Translate while a translation runs asks first.
Rectangle {
    id: panel
    objectName: "job-side-panel"

    // The job's TranscribeJobVM, and the job page's view model (may be null; the panel reads nothing of it).
    property QtObject jobVM
    property QtObject pageVM
    readonly property JobSidePanelVM panelVM: vm

    color: Theme.content

    JobSidePanelVM {
        id: vm
        objectName: "side-panel-vm"
        jobVM: panel.jobVM
        popupText: typeof popupTextVM !== "undefined" ? popupTextVM : null
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SegmentedControl {
            objectName: "side-panel-tabs"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            fillWidth: true
            pages: true
            Accessible.name: "Side panel"
            namePrefix: "side-panel-tab-"
            options: vm.tabTitles
            value: vm.tabTitles[vm.selectedTab] || ""
            onPicked: (value) => vm.requestTab(vm.tabTitles.indexOf(value))
        }

        Loader {
            id: content
            objectName: "side-panel-content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: vm.job !== null
            sourceComponent: [generalTab, speakerTab, translateTab, notesTab, infoTab][vm.selectedTab]
        }
    }

    Component { id: generalTab; TranscribeSettingGeneralView { panelVM: vm } }
    Component { id: speakerTab; TranscribeSpeakerView { panelVM: vm } }
    Component { id: translateTab; TranscribeTranslateView { panelVM: vm } }
    Component { id: notesTab; TranscribeCommentView { panelVM: vm } }
    Component { id: infoTab; TranscribeInfoView { panelVM: vm } }

    LeaveWhileTranslatingDialog {
        namePrefix: "panel-"
        visible: vm.showCancelTranslationAlert
        onLeaveChosen: vm.confirmLeaveTranslate()
        onCancelled: vm.cancelLeaveTranslate()
    }
}
