import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Scrivora.Ui 1.0
import QtMultimedia
import "../common"

// The job's media above its transport controls: the title and the segment being heard for audio, the
// picture with subtitles for video, or a notice saying why there is nothing to play. Keys: Space plays
// and pauses, Ctrl+Left and Ctrl+Right go to the previous and next segment, Shift+Left and Shift+Right
// seek back and forward by seekStep seconds, except while a text field has focus.
Item {
    id: root
    required property QtObject player
    required property QtObject job

    readonly property bool typing: player.isTextField(Window.activeFocusItem)
    readonly property int seekStep: 5

    implicitWidth: 450
    implicitHeight: 420
    Component.onCompleted: playButton.forceActiveFocus()

    Shortcut {
        sequence: "Ctrl+Left"
        enabled: !root.typing
        onActivated: root.player.jumpToPreviousSegment()
    }
    Shortcut {
        sequence: "Ctrl+Right"
        enabled: !root.typing
        onActivated: root.player.jumpToNextSegment()
    }
    Shortcut {
        sequence: "Shift+Left"
        enabled: !root.typing
        onActivated: root.player.seekBy(-root.seekStep)
    }
    Shortcut {
        sequence: "Shift+Right"
        enabled: !root.typing
        onActivated: root.player.seekBy(root.seekStep)
    }
    Shortcut {
        sequence: "Space"
        // A focused button or picker is pressed by Space, as everywhere else.
        enabled: !root.player.takesSpace(root.Window.activeFocusItem)
        onActivated: root.player.togglePlayPause()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        Item {
            objectName: "missing-file"
            visible: !root.player.hasMedia
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                anchors.centerIn: parent
                spacing: 16
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "exclamationmark.triangle"
                    size: 40
                    color: Theme.warning
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    objectName: "missing-title"
                    text: root.player.missingTitle
                    font.pixelSize: Math.round(22 * Theme.textScale)
                    font.bold: true
                }
                Label {
                    objectName: "missing-text"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, root.width - 48)
                    text: root.player.missingText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    opacity: 0.6
                }
            }
        }

        Rectangle {
            objectName: "audio-layout"
            visible: root.player.hasMedia && root.player.mediaType === "audio"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.content

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 20
                anchors.bottomMargin: 20
                spacing: 20

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.preferredHeight: 60
                    spacing: 20
                    Rectangle {
                        implicitWidth: 60
                        implicitHeight: 60
                        radius: 12
                        color: Qt.alpha(palette.highlight, Theme.dark ? 0.4 : 0.15)
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "waveform"
                            size: 34
                            color: Qt.alpha(Theme.screenText, 0.9)
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: root.job ? root.job.title : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Math.round(22 * Theme.textScale)
                        font.bold: true
                        // A file name or web address as title takes up to four lines at large text.
                        maximumLineCount: 4
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                }
                Label {
                    objectName: "segment-text"
                    visible: text !== ""
                    Layout.fillWidth: true
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    text: root.player.segmentText
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(22 * Theme.textScale)
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 5
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "segment-translation"
                    visible: text !== ""
                    Layout.fillWidth: true
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    text: root.player.translationText
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Item { Layout.fillHeight: true }
            }
        }

        Item {
            objectName: "video-layout"
            visible: root.player.hasMedia && root.player.mediaType === "video"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 180

            Rectangle { anchors.fill: parent; color: Theme.screen }
            VideoOutput {
                id: video
                anchors.fill: parent
                Component.onCompleted: if (root.player.mediaType === "video") root.player.setVideoOutput(video)
            }
            Label {
                objectName: "subtitle"
                visible: text !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                width: Math.min(implicitWidth, parent.width - 32)
                padding: 5
                text: root.player.overlayText
                textFormat: Text.PlainText
                color: Theme.screenText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                background: Rectangle { color: Qt.alpha(Theme.screen, 0.6) }
            }
        }

        // Without its media the job has nothing to play: the transport is greyed.
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 5
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            enabled: root.player.hasMedia
            AppSlider {
                id: slider
                objectName: "time-slider"
                Accessible.name: "Position"
                Layout.fillWidth: true
                from: 0
                to: root.player.duration
                value: root.player.sliderValue
                focusPolicy: Qt.TabFocus
                stepSize: root.seekStep
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: "Position (Shift+Left and Shift+Right seek " + root.seekStep + " seconds)"
                onPressedChanged: root.player.isSliding = pressed
                // Arrow keys move it without a press, as a seek from where the player is.
                onMoved: {
                    if (pressed)
                        root.player.sliderValue = value
                    else
                        root.player.seekBy(value - root.player.currentTime)
                }
            }
            Label {
                objectName: "time-text"
                Layout.minimumWidth: 80
                horizontalAlignment: Text.AlignRight
                text: root.player.timeText
                font.pixelSize: Math.round(11 * Theme.textScale)
                font.family: "monospace"
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            spacing: 20
            enabled: root.player.hasMedia

            AppToolButton {
                objectName: "previous-segment"
                text: "Previous Segment"
                focusPolicy: Qt.TabFocus
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: "Previous Segment (Ctrl+Left)"
                symbol: "arrowtriangle.backward.fill"
                icon.width: 20
                icon.height: 20
                onClicked: root.player.jumpToPreviousSegment()
            }
            AppToolButton {
                id: playButton
                objectName: "play-pause"
                text: root.player.isPlaying ? "Pause" : "Play"
                focusPolicy: Qt.StrongFocus
                symbol: root.player.isPlaying ? "pause.circle.fill" : "play.circle.fill"
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: (root.player.isPlaying ? "Pause" : "Play") + " (Space)"
                icon.width: 30
                icon.height: 30
                onClicked: root.player.togglePlayPause()
            }
            AppToolButton {
                objectName: "next-segment"
                text: "Next Segment"
                focusPolicy: Qt.TabFocus
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: "Next Segment (Ctrl+Right)"
                symbol: "arrowtriangle.forward.fill"
                icon.width: 20
                icon.height: 20
                onClicked: root.player.jumpToNextSegment()
            }
            Item { Layout.fillWidth: true }
            AppButton {
                id: rateButton
                objectName: "rate-menu"
                Accessible.name: "Playback Speed " + root.player.rateLabel
                focusPolicy: Qt.TabFocus
                kind: "plain"
                text: root.player.rateLabel
                font.pixelSize: Math.round(13 * Theme.textScale)
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                background: Rectangle {
                    radius: 6
                    color: Qt.alpha(Theme.neutral, 0.2)
                    FocusRing { shown: rateButton.visualFocus }
                }
                onClicked: rateMenu.popup()
                FittingMenu {
                    id: rateMenu
                    Instantiator {
                        model: root.player.availableRates
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            onTriggered: root.player.setPlaybackRate(modelData.rate)
                        }
                        onObjectAdded: (index, object) => rateMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => rateMenu.removeItem(object)
                    }
                }
            }
            AppToolButton {
                objectName: "mute"
                text: root.player.isMuted ? "Unmute" : "Mute"
                focusPolicy: Qt.TabFocus
                symbol: root.player.isMuted ? "speaker.slash.fill" : "speaker.2.fill"
                icon.width: 20
                icon.height: 20
                onClicked: root.player.toggleMute()
            }
        }
    }
}
