import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import "../common"

// Under the level meter: the "Live Transcript" switch with the model beside it (or why none can run), then
// the words as they are spoken, committed in the text colour and tentative in the secondary colour.
ColumnLayout {
    id: panel
    required property QtObject live
    // The switch holds still while a recording runs.
    property bool recording: false
    spacing: 6
    Layout.fillWidth: true

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        AppSwitch {
            objectName: "live-transcript-switch"
            text: "Live Transcript"
            checked: panel.live.enabled
            enabled: panel.live.available && !panel.recording
            onToggled: panel.live.enabled = checked
            Accessible.name: "Live Transcript"
        }
        Label {
            objectName: "live-transcript-engine"
            Layout.fillWidth: true
            text: panel.live.available ? panel.live.engineName : panel.live.unavailableReason
            wrapMode: Text.Wrap
            color: palette.placeholderText
            font.pixelSize: Math.round(12 * Theme.textScale)
        }
        AppButton {
            objectName: "live-captions-button"
            visible: panel.live.isRunning
            text: "Live Captions"
            onClicked: panel.live.captionsShown = true
        }
    }
    Label {
        objectName: "live-transcript-behind"
        visible: text !== ""
        text: panel.live.behindText
        color: Theme.warning
        font.pixelSize: Math.round(12 * Theme.textScale)
    }
    Label {
        objectName: "live-transcript-error"
        visible: text !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: panel.live.errorMessage
        color: Theme.destructive
    }
    ScrollView {
        id: scroller
        objectName: "live-transcript-scroll"
        visible: panel.live.enabled && (panel.live.isRunning || panel.live.hasText)
        Layout.fillWidth: true
        Layout.preferredHeight: 96
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        Label {
            id: words
            objectName: "live-transcript-text"
            width: scroller.availableWidth
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            text: panel.live.hasText ? panel.live.styled(panel.live.committedText, panel.live.tentativeText, palette.placeholderText) : "Listening…"
            color: panel.live.hasText ? palette.windowText : palette.placeholderText
            // The newest words stay in sight.
            onImplicitHeightChanged: scroller.ScrollBar.vertical.position = Math.max(0, 1 - scroller.ScrollBar.vertical.size)
        }
    }
}
