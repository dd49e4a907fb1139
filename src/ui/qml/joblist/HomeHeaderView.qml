import QtQuick
import QtQuick.Layouts
import Scrivora.Ui

// The top of the dashboard: a welcome line and the quick-action cards.
ColumnLayout {
    id: header
    objectName: "home-header"

    signal importTapped
    spacing: 20
    Component.onCompleted: dashboardCardsVM.refreshIcons()

    ColumnLayout {
        spacing: 4
        Layout.bottomMargin: 15
        Text { text: "Welcome to Scrivora"; font.pixelSize: Math.round(24 * Theme.textScale); font.bold: true; color: palette.windowText }
        Text { text: "Drop audio or video files anywhere, or use the shortcuts below."; font.pixelSize: Math.round(13 * Theme.textScale); color: Theme.secondaryText }
    }

    FlowLayout {
        Layout.fillWidth: true
        spacing: 12
        rowSpacing: 12

        QuickActionCard { objectName: "card-import"; icon: "tray.and.arrow.down.fill"; title: "Import"; onClicked: header.importTapped() }
        QuickActionCard { objectName: "card-recording"; icon: "microphone.badge.ellipsis.fill"; title: "Recording"; showsDot: dashboardCardsVM.recordingDot; onClicked: mainWindowVM.showSheet("recording") }
        QuickActionCard { objectName: "card-recording-app"; icon: "record.circle.fill"; title: "Recording App"; showsDot: dashboardCardsVM.recordingAppDot; onClicked: mainWindowVM.showSheet("appRecording") }
        QuickActionCard { objectName: "card-youtube"; icon: "play.rectangle.fill"; title: "YouTube"; subtitle: "& 1000+ sites"; onClicked: mainWindowVM.showSheet("youtube") }
        QuickActionCard { objectName: "card-bulk"; icon: "tray.full.fill"; title: "Bulk Export"; onClicked: mainWindowVM.showSheet("bulk") }
        QuickActionCard {
            objectName: "card-zoom"
            visible: dashboardCardsVM.isZoomInstalled
            icon: "video.fill"
            iconSource: dashboardCardsVM.zoomIcon
            hasAppIcon: true
            title: "Zoom"
            showsDot: dashboardCardsVM.zoomDot
            onClicked: mainWindowVM.openMeetingRecording("zoom")
        }
        QuickActionCard {
            objectName: "card-teams"
            visible: dashboardCardsVM.isTeamsInstalled
            icon: "person.2.fill"
            iconSource: dashboardCardsVM.teamsIcon
            hasAppIcon: true
            title: "Teams"
            showsDot: dashboardCardsVM.teamsDot
            onClicked: mainWindowVM.openMeetingRecording("teams")
        }
    }
}
