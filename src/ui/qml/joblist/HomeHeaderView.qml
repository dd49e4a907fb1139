import QtQuick
import QtQuick.Layouts
import Scrivora.Ui

// The top of the dashboard: a welcome line and the quick-action cards.
ColumnLayout {
    id: header
    objectName: "home-header"

    signal importTapped
    spacing: 20

    ColumnLayout {
        spacing: 4
        Layout.bottomMargin: 15
        Text { text: "Welcome to Scrivora"; font.pixelSize: 24; font.bold: true; color: palette.windowText }
        Text { text: "Drop audio or video files anywhere, or use the shortcuts below."; font.pixelSize: 13; color: "gray" }
    }

    FlowLayout {
        Layout.fillWidth: true
        spacing: 12
        rowSpacing: 12

        QuickActionCard { objectName: "card-import"; icon: "tray.and.arrow.down.fill"; title: "Import"; onClicked: header.importTapped() }
        QuickActionCard { objectName: "card-recording"; icon: "microphone.badge.ellipsis.fill"; title: "Recording"; onClicked: mainWindowVM.showSheet("recording") }
        QuickActionCard { objectName: "card-recording-app"; icon: "record.circle.fill"; title: "Recording App"; onClicked: mainWindowVM.showSheet("appRecording") }
        QuickActionCard { objectName: "card-youtube"; icon: "play.rectangle.fill"; title: "YouTube"; subtitle: "& 1000+ sites"; onClicked: mainWindowVM.showSheet("youtube") }
        QuickActionCard { objectName: "card-bulk"; icon: "tray.full.fill"; title: "Bulk Export"; onClicked: mainWindowVM.showSheet("bulk") }
        QuickActionCard { objectName: "card-zoom"; visible: mainWindowVM.isZoomInstalled; icon: "video.fill"; title: "Zoom"; onClicked: mainWindowVM.openMeetingRecording("zoom") }
        QuickActionCard { objectName: "card-teams"; visible: mainWindowVM.isTeamsInstalled; icon: "person.2.fill"; title: "Teams"; onClicked: mainWindowVM.openMeetingRecording("teams") }
    }
}
